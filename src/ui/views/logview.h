#pragma once
// The "Log" dock's widget: a read-only view of every message of the program, starting with the
// ones the Logger buffered before the window existed. Creating one ends the Logger's buffering
// for good, so it must exist only after the Logger does.
//
// Messages are gathered and put into the text in batches, at most every FlushMilliseconds, and
// the view keeps only the last MaximumLines lines (the log file keeps everything), so a flood
// of messages from any thread costs the event loop one bounded insertion per batch. The view
// follows the newest line unless the operator has scrolled up.

#include <QStringList>
#include <QTimer>
#include <QWidget>

class QPlainTextEdit;

class LogView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int MaximumLines = 10000;
    static constexpr int FlushMilliseconds = 50;

    explicit LogView(QWidget *parent = nullptr);
    ~LogView() override;

    // Queues the message as a new line, "FATAL: " or "WARNING: " in front where the type calls
    // for it; it shows with the next batch.
    void addMessage(QtMsgType type, const QString &message);
    void clear();
    // The text shown, one line per message, with the waiting batch put in first.
    QString text() const;
    // Puts the waiting lines into the text now.
    void flush();
    int lineCount() const;
    // True while new lines scroll the view to the bottom.
    bool isFollowing() const { return m_following; }

private:
    QPlainTextEdit *m_edit = nullptr;
    QStringList m_pending;
    QTimer m_flushTimer;
    bool m_hasLines = false;
    bool m_following = true;
};
