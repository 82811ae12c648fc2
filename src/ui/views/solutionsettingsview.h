#pragma once
// The form that edits the project's selected solution: name and colour, plate and well or a
// custom robot coordinate, draw distance, reload, empty and mix times, waste and rinse wells and
// rinse cycles. Every edit is an undoable property command on the solution; the form follows
// the project's solution and plate signals and is disabled while no solution is selected.

#include <QScrollArea>

class ColorControl;
class CoordinateField;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QSpinBox;
class QToolButton;
class Solution;

class SolutionSettingsView : public QScrollArea
{
    Q_OBJECT
public:
    explicit SolutionSettingsView(QWidget *parent = nullptr);

    void refresh();
    void refreshPlacement();

    QSize sizeHint() const override;

private:
    Solution *solution() const;
    void setProperty(const QString &name, const QVariant &value);
    void wellEdited();
    void usePosition();
    void chooseColor();
    void refreshWellCombo(QComboBox *combo, int selectedId);

    QLineEdit *m_name = nullptr;
    ColorControl *m_color = nullptr;
    QComboBox *m_plate = nullptr;
    QLineEdit *m_well = nullptr;
    CoordinateField *m_coordinate = nullptr;
    QToolButton *m_usePosition = nullptr;
    QLineEdit *m_drawDistance = nullptr;
    QComboBox *m_drawUnits = nullptr;
    QDoubleSpinBox *m_reloadTime = nullptr;
    QDoubleSpinBox *m_emptyTime = nullptr;
    QDoubleSpinBox *m_mixTime = nullptr;
    QComboBox *m_wasteWell = nullptr;
    QComboBox *m_rinseWell = nullptr;
    QSpinBox *m_rinseCycles = nullptr;
};
