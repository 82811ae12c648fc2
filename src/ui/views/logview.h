#pragma once
// The "Log" dock's widget: a read-only view of every message of the program, starting with the
// ones the Logger buffered before the window existed. Creating one ends the Logger's buffering
// for good, so it must exist only after the Logger does.
//
// Messages are gathered and put into the text in batches, and the view keeps only the last
// MaximumLines lines (the log file keeps every line). Each message is one line of at most
// LogLineLength characters (boundedLogLine), whatever its length or line breaks. A batch goes in
// FlushMilliseconds after its first line, but never sooner after the last one than PauseFactor
// times what that one took, so the view takes at most about 1/PauseFactor of the GUI thread's
// time however fast messages come from any thread (a remote client's replies wait behind it).
// A batch holds at most BatchLines lines: in a flood the view shows the newest ones and says
// how many it skipped. The view follows the newest line unless the operator has scrolled up.
#include <QElapsedTimer>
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
    static constexpr int BatchLines = 500;
    static constexpr int PauseFactor = 200;

    explicit LogView(QWidget *parent = nullptr);
    ~LogView() override;

    // Queues the message as a new line, "FATAL: " or "WARNING: " in front where the type calls
    // for it; it shows with the next batch.
    void addMessage(QtMsgType type, const QString &message);
    void clear();
    // The text shown, one line per message, with the waiting lines put in first.
    QString text() const;
    // Puts every waiting line into the text now, skipping none.
    void flush();
    int lineCount() const;
    // True while new lines scroll the view to the bottom.
    bool isFollowing() const { return m_following; }

private:
    // The timer's batch: the newest BatchLines waiting lines, the others skipped.
    void flushBatch();
    // Puts the waiting lines into the text, after a note of the lines skipped since the last
    // batch, and drops as many from its top as it then holds beyond MaximumLines.
    void insertPending();
    void startFlushTimer();

    QPlainTextEdit *m_edit = nullptr;
    QStringList m_pending;
    // Lines that never reached the text: skipped by a batch, or dropped from a full queue.
    int m_skipped = 0;
    QTimer m_flushTimer;
    QElapsedTimer m_sinceBatch;
    qint64 m_pauseMs = 0;
    bool m_hasLines = false;
    bool m_following = true;
};
