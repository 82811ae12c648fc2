#pragma once
// The "Print Pattern" dialog: the print options, each editor named by the settings key it
// loads from and saves to (the printer reads the same keys, with the same defaults for keys
// never written), the planned check list rebuilt as options change, and Print or Resume.
// The main window creates it for the pattern in view, runs it modally and reads the choice.

#include "coordinate.h"

#include <QDialog>
#include <QList>
#include <QPointer>

class CheckListView;
class CoordinateField;
class Pattern;
class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QFormLayout;
class QLabel;
class QPushButton;
class QSpinBox;
class QTimer;
class QWidget;

class PrintDialog : public QDialog
{
    Q_OBJECT
public:
    // pattern: not owned; may be null (the check list is then empty).
    explicit PrintDialog(Pattern *pattern, QWidget *parent = nullptr);
    ~PrintDialog() override;

    // Offers "Resume" and the offset adjustment, which always starts unchecked.
    void setResumeAvailable(bool available);
    bool useResumeOffset() const;
    // The X/Y shift the offset adjustment would apply (where the head stands now minus where
    // the print paused), shown under its check box; unset when it is not known.
    void setResumeShift(const Coordinate &shift);
    QString resumeShiftText() const;
    // True when the dialog was accepted through "Resume".
    bool resumeChosen() const { return m_resumeChosen; }

    // Saves every option under its key, then accepts.
    void accept() override;

    // Plans the check list from the editors now (the preview timer runs this).
    void updatePreview();
    QTimer *previewTimer() const { return m_previewTimer; }
    QString warningText() const;
    // Why the planned print would be refused before its first move (the check list's error
    // rows of that kind, whole); empty when it would not.
    QString refusalText() const;
    CheckListView *checkListView() const { return m_checkList; }

private:
    void setCuringRowsVisible(bool visible);
    void restartPreview();
    // Resume after a pause, else Print; neither while the plan is refused (Enter then closes
    // the dialog rather than start a print that would be refused).
    void updateDefaultButton();

    QPointer<Pattern> m_pattern;
    QComboBox *m_dispenseMode = nullptr;
    QComboBox *m_curingMode = nullptr;
    QFormLayout *m_curingForm = nullptr;
    CoordinateField *m_curingSpeed = nullptr;
    CoordinateField *m_curingOffset = nullptr;
    QSpinBox *m_curingDuration = nullptr;
    QList<QCheckBox *> m_checkBoxes;
    QCheckBox *m_usePatternDropletTime = nullptr;
    QCheckBox *m_useResumeOffset = nullptr;
    QLabel *m_resumeShift = nullptr;
    QSpinBox *m_dispenseTime = nullptr;
    QSpinBox *m_retractionHeight = nullptr;
    QSpinBox *m_layerThickness = nullptr;
    CoordinateField *m_printVelocity = nullptr;
    QLabel *m_warning = nullptr;
    QLabel *m_refusal = nullptr;
    CheckListView *m_checkList = nullptr;
    QPushButton *m_copy = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
    QPushButton *m_resume = nullptr;
    QPushButton *m_print = nullptr;
    QPushButton *m_cancel = nullptr;
    QTimer *m_previewTimer = nullptr;
    bool m_resumeChosen = false;
};
