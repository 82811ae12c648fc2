#pragma once
// The modal "Settings Editor" behind "Robot Settings...": one row per bool, double or position
// setting of a Config (the robot's own, location keys first), each with a Reset button and, for
// positions, a button that takes the robot's position. OK writes the changed rows as one
// undoable "Set Defaults" macro; Export/Import move the values through a JSON file per model.

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QVariant>

class Config;
class QDialogButtonBox;
class QGridLayout;
class QHBoxLayout;
class QToolButton;
class Robot;

class SettingsEditor : public QDialog
{
    Q_OBJECT
public:
    struct Row
    {
        QString key;
        QHBoxLayout *positionLayout = nullptr;
        QWidget *editor = nullptr;
        QToolButton *resetButton = nullptr;
        QToolButton *usePositionButton = nullptr;
        QVariant initialValue;
        // What the setter last showed, and the editor's value right after: an editor still
        // showing it gives back the exact value, not its display rounding.
        QVariant shownValue;
        double shownEditorValue = 0;
    };

    // config: not owned; the robot's own Config when there is a robot.
    explicit SettingsEditor(Config *config, QWidget *parent = nullptr);
    ~SettingsEditor() override;

    void accept() override;

    void setRowValue(Row &row, const QVariant &value);
    // True when written; a failure is reported in a message box.
    bool exportSettings(const QString &path);
    // True when the file's values were put into the editors. A file for another model, an
    // unreadable file or one with a value of the wrong kind changes nothing and says why.
    bool importSettings(const QString &path);

    const QList<Row> &rows() const { return m_rows; }
    // The value a row's editor holds now.
    QVariant editorValue(const Row &row) const;
    // Label text for a key: safePickupHeight -> "Safe Pickup Height".
    static QString labelText(const QString &key);
    // The location keys, shown first in this order.
    static QStringList locationKeys();

private:
    void addRow(const QString &key, QGridLayout *grid);
    void resetRows(const QString &key);
    void usePosition(const QString &key);
    void askExport();
    void askImport();
    Robot *robot() const;
    QString robotName() const;

    QList<Row> m_rows;
    Config *m_config = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
};
