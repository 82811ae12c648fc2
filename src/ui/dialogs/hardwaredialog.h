#pragma once
// The "Hardware" dialog: what the hardware aggregate found when it opened (fixed rows), and
// the list of robot models to choose from, ending with "(no robot)". Accepting writes the
// choice to "product"; "(no robot)" writes the empty text.

#include <QDialog>

class QListWidget;

class HardwareDialog : public QDialog
{
    Q_OBJECT
public:
    explicit HardwareDialog(QWidget *parent = nullptr);
    ~HardwareDialog() override;

    void accept() override;

    QListWidget *modelList() const { return m_list; }
    // The value shown in a status row ("Robot:", "Electronics:", ...); empty when no such row.
    QString rowValue(const QString &label) const;
    // Selects the entry of that text (a model name or "(no robot)"); false when none has it.
    bool selectEntry(const QString &text);

    static QString noRobotText();

private:
    QListWidget *m_list = nullptr;
};
