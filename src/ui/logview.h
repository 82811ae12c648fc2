#pragma once
// The "Log" dock's widget: a read-only view of every message of the program, starting with the
// ones the Logger buffered before the window existed. Creating one ends the Logger's buffering
// for good, so it must exist only after the Logger does.

#include <QWidget>

class QTextEdit;

class LogView : public QWidget
{
    Q_OBJECT
public:
    explicit LogView(QWidget *parent = nullptr);
    ~LogView() override;

    // Appends the message as a new paragraph, "FATAL: " or "WARNING: " in front where the type
    // calls for it.
    void addMessage(QtMsgType type, const QString &message);
    void clear();
    // The text shown, one paragraph per message.
    QString text() const;

private:
    QTextEdit *m_edit = nullptr;
    bool m_hasLines = false;
};
