#pragma once
// The log: one installed message handler writes every message to the log file, to standard
// output and to the Logger, which keeps messages until the log view attaches and re-emits
// each one as `newMessage`. Only copyable data (type and text) travels in the signal, so a
// receiver on another thread gets it queued.
//
// The file and standard output are written by a writer thread, a batch of lines at a time, so
// that logging costs the caller no system call: a line reaches the file within
// LogBatchMilliseconds, at once before a fatal message ends the program, and before the log
// phase ends. With "-flush" (or VELLACOR_FLUSH=1) every line is written before the logging call
// returns. A log past LogRotateBytes moves to "<name>.1" while the program runs, between two
// lines.

#include <QMutex>
#include <QObject>
#include <QVector>

#include <deque>
#include <memory>

class CommandLog;

class Logger : public QObject
{
    Q_OBJECT
public:
    struct Record
    {
        QtMsgType type;
        QString message;
    };

    // The buffer keeps the newest messages, as many as the log view shows, each as the line
    // the view shows (boundedLogLine), so a run without a window holds a bounded buffer.
    static constexpr int MaximumBuffered = 10000;

    explicit Logger(QObject *parent = nullptr);
    ~Logger() override;
    static Logger *instance();

    void addMessage(QtMsgType type, const QString &message);
    void setBuffering(bool on);
    bool isBuffering() const;
    QVector<Record> buffer() const;

    // Connects the receiver and hands back the buffered records in one step under the lock,
    // then stops buffering: a message logged meanwhile on another thread is seen once.
    template <typename Functor> QVector<Record> attach(const QObject *context, Functor functor)
    {
        QMutexLocker lock(&m_lock);
        connect(this, &Logger::newMessage, context, functor);
        const QVector<Record> records(m_buffer.begin(), m_buffer.end());
        m_buffer.clear();
        m_buffering = false;
        return records;
    }

signals:
    void newMessage(QtMsgType type, const QString &message);

private:
    mutable QRecursiveMutex m_lock;
    std::deque<Record> m_buffer;
    bool m_buffering = true;
};

// The longest line the log view and the command log hold for one message or command.
constexpr int LogLineLength = 1000;
// A text as one line of bounded length, as the log view shows it and the command log writes
// it: line breaks and other control characters shown as "\n", "\r" or "\uXXXX" (a text edit
// would make each line break a line of its own), and a text longer than LogLineLength cut
// there, ending "... (<length> characters)" with the full length. Costs at most about
// LogLineLength steps however long the text; a line it made comes back unchanged.
QString boundedLogLine(const QString &message);

// Installed as the application's message handler.
void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);

// The log phase, the very first step of start-up: the log file and its header, the command log
// beside it, the Logger and the handler. The members die in reverse order: Logger, then the
// command log.
struct LogSetup
{
    QString logFilePath;
    bool flush = false;
    std::unique_ptr<CommandLog> commandLog;
    std::unique_ptr<Logger> logger;

    ~LogSetup();
};

// Reads VELLACOR_LOG_FILE, VELLACOR_FLUSH and the raw "-log_file" and "-flush" arguments.
std::unique_ptr<LogSetup> startLogging(int argc, char **argv);
// The path rule alone, for tests: environment, then the raw arguments, then the default.
QString logFilePathFor(const QStringList &rawArguments, bool *flush);
// The command log's path for a log file path: same folder, base name + ".command.log".
QString commandLogPathFor(const QString &logFilePath);
// Where the log goes when nothing names a path.
QString defaultLogFilePath();
// A log or command log past this size moves to "<name>.1" and a new one starts.
constexpr qint64 LogRotateBytes = qint64(16) << 20;
// The longest a line waits for the writer thread before it is in the log file.
constexpr int LogBatchMilliseconds = 20;
// Puts every line logged so far into the log file and onto standard output before it returns.
void flushLogFile();

enum class LogKind { Log, CommandLog };
// Moves the log at path, open on handle, to "<path>.1" (replacing an older ".1" of ours) and
// puts a new file at path, a log beginning with its header, for the caller to open. False, and
// nothing new at path, when path no longer leads to the open file, when a ".1" that is not ours
// is in the way, or when the move or the new file fails.
bool moveLogAside(const QString &path, int handle, LogKind kind);
// Logs text as it stands (no quotes, no blanks added) at the level, straight to the installed
// handler: no debug stream is built. For the lines written per printed segment.
void logText(QtMsgType type, const QString &text);
// Appends the line time stamp, local "dd.MM.yyyy hh:mm:ss.zzz", to out.
void appendLogTimestamp(QByteArray &out);
// Closes the process-wide log file (tests reopen it under another path).
void closeLogFile();
