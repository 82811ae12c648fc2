#pragma once
// The log: one installed message handler writes every message to the log file, to standard
// output and to the Logger, which keeps messages until the log view attaches and re-emits
// each one as `newMessage`. Only copyable data (type and text) travels in the signal, so a
// receiver on another thread gets it queued.

#include <QMutex>
#include <QObject>
#include <QVector>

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

    explicit Logger(QObject *parent = nullptr);
    ~Logger() override;
    static Logger *instance();

    void addMessage(QtMsgType type, const QString &message);
    void setBuffering(bool on);
    bool isBuffering() const;
    QVector<Record> buffer() const;

    // Connects the receiver and hands back the buffered records in one step under the lock,
    // then stops buffering: a message logged meanwhile on another thread is seen once.
    template <typename Functor>
    QVector<Record> attach(const QObject *context, Functor functor)
    {
        QMutexLocker lock(&m_lock);
        connect(this, &Logger::newMessage, context, functor);
        QVector<Record> records;
        records.swap(m_buffer);
        m_buffering = false;
        return records;
    }

signals:
    void newMessage(QtMsgType type, const QString &message);

private:
    mutable QRecursiveMutex m_lock;
    QVector<Record> m_buffer;
    bool m_buffering = true;
};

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
// Logs text as it stands (no quotes, no blanks added) at the level, straight to the installed
// handler: no debug stream is built. For the lines written per printed segment.
void logText(QtMsgType type, const QString &text);
// Appends the line time stamp, local "dd.MM.yyyy hh:mm:ss.zzz", to out.
void appendLogTimestamp(QByteArray &out);
// Closes the process-wide log file (tests reopen it under another path).
void closeLogFile();
