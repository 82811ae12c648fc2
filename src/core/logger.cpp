#include "logger.h"

#include "commandlog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cstdio>
#include <limits>

namespace {

Logger *g_logger = nullptr;

// The log file lives for the whole process. Lines are built in one buffer that keeps its
// capacity, and written to the file as bytes: no text stream in between.
struct LogFile
{
    QFile file;
    QByteArray line;
    bool flush = true;
    ~LogFile() { file.flush(); }
};

LogFile &logFile()
{
    static LogFile f;
    return f;
}

QMutex &handlerMutex()
{
    static QMutex m;
    return m;
}

// Set while this thread is inside the handler: anything the handler's own work logs (Qt
// warning about a connection, say) goes to stderr instead of deadlocking on the mutex.
thread_local bool t_inHandler = false;

// A log this program wrote: empty, or its first line has the log header's form.
bool isOwnLogFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(256);
    if (head.isEmpty())
        return true;
    const QRegularExpression header(QLatin1Char('^') +
                                    QRegularExpression::escape(QCoreApplication::applicationName()) +
                                    QStringLiteral(" \\S+ - [^\\n]*\\n"));
    return header.match(QString::fromLocal8Bit(head)).hasMatch();
}

// A command log this program wrote: empty, or its first line starts with the line time stamp.
bool isOwnCommandLogFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(64);
    if (head.isEmpty())
        return true;
    static const QRegularExpression stamp(
        QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d\\.\\d{3}: "));
    return stamp.match(QString::fromLatin1(head)).hasMatch();
}

// Empty when path may take this run's lines (absent, or a regular file that the recogniser
// takes for one of ours), else why not.
QString refusalOf(const QString &path, bool (*ours)(const QString &))
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return QString();
    if (!info.isFile())
        return QStringLiteral("%1 is not a regular file").arg(path);
    if (!ours(path))
        return QStringLiteral("%1 is not a log file of this program").arg(path);
    return QString();
}

// A log past this size moves to "<name>.1" (replacing an older ".1" of ours) and a new one
// starts; a ".1" that is not ours stays, and the log is appended to instead.
constexpr qint64 RotateBytes = qint64(16) << 20;

void rotateIfLarge(const QString &path, bool (*ours)(const QString &))
{
    const QFileInfo info(path);
    if (!info.isFile() || info.size() < RotateBytes)
        return;
    const QString backup = path + QStringLiteral(".1");
    if (QFileInfo::exists(backup) && refusalOf(backup, ours).isEmpty())
        QFile::remove(backup);
    if (!QFileInfo::exists(backup))
        QFile::rename(path, backup);
}

} // namespace

void appendLogTimestamp(QByteArray &out)
{
    // The local date and time of a second is formatted once; the milliseconds are appended.
    thread_local qint64 cachedSecond = std::numeric_limits<qint64>::min();
    thread_local QByteArray cachedText;
    // The clock alone is cheap; the conversion to local time is not (the C library looks at
    // the time zone file each time), so it runs once a second.
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    const qint64 second = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
    if (second != cachedSecond) {
        cachedSecond = second;
        cachedText = QDateTime::fromMSecsSinceEpoch(second * 1000)
                         .toString(QStringLiteral("dd.MM.yyyy hh:mm:ss."))
                         .toLatin1();
    }
    const int milli = int(ms - second * 1000);
    out.append(cachedText);
    out.append(char('0' + milli / 100));
    out.append(char('0' + milli / 10 % 10));
    out.append(char('0' + milli % 10));
}

void logText(QtMsgType type, const QString &text)
{
    // A context without category stands for the default one; Qt then applies the default
    // category's filter (QT_LOGGING_RULES) itself, as it does for qInfo().
    qt_message_output(type, QMessageLogContext(), text);
}

Logger::Logger(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<QtMsgType>("QtMsgType");
    g_logger = this;
}

Logger::~Logger()
{
    QMutexLocker lock(&handlerMutex());
    if (g_logger == this)
        g_logger = nullptr;
}

Logger *Logger::instance()
{
    return g_logger;
}

void Logger::addMessage(QtMsgType type, const QString &message)
{
    QMutexLocker lock(&m_lock);
    if (m_buffering)
        m_buffer.append({type, message});
    emit newMessage(type, message);
}

void Logger::setBuffering(bool on)
{
    QMutexLocker lock(&m_lock);
    m_buffering = on;
    if (!on)
        m_buffer.clear();
}

bool Logger::isBuffering() const
{
    QMutexLocker lock(&m_lock);
    return m_buffering;
}

QVector<Logger::Record> Logger::buffer() const
{
    QMutexLocker lock(&m_lock);
    return m_buffer;
}

void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (t_inHandler) {
        const QByteArray text = qFormatLogMessage(type, context, message).toLocal8Bit();
        std::fprintf(stderr, "%s\n", text.constData());
        return;
    }
    t_inHandler = true;
    {
        QMutexLocker lock(&handlerMutex());
        const QByteArray formatted = qFormatLogMessage(type, context, message).toLocal8Bit();
        LogFile &log = logFile();
        if (log.file.isOpen()) {
            log.line.resize(0);
            appendLogTimestamp(log.line);
            log.line.append(": ", 2);
            log.line.append(formatted);
            log.line.append('\n');
            log.file.write(log.line);
            if (log.flush)
                log.file.flush();
        }
        std::fwrite(formatted.constData(), 1, size_t(formatted.size()), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
        if (g_logger)
            g_logger->addMessage(type, message);
    }
    t_inHandler = false;
}

QString defaultLogFilePath()
{
    // The download folder need not exist on Linux: create it, else fall back to the
    // application's data folder, so that a run always has its log file.
    const QStringList candidates{QStandardPaths::writableLocation(QStandardPaths::DownloadLocation),
                                 QStandardPaths::writableLocation(QStandardPaths::AppDataLocation),
                                 QDir::tempPath()};
    for (const QString &dir : candidates) {
        if (!dir.isEmpty() && QDir().mkpath(dir))
            return QDir(dir).filePath(QStringLiteral("Vellacor.log"));
    }
    return QStringLiteral("Vellacor.log");
}

QString logFilePathFor(const QStringList &raw, bool *flush)
{
    QString path = qEnvironmentVariable("VELLACOR_LOG_FILE");
    // Every message reaches the file as it is logged unless VELLACOR_FLUSH is "0": a crash or a
    // kill must not take the last lines with it.
    bool f = qEnvironmentVariable("VELLACOR_FLUSH", QStringLiteral("1")) != QLatin1String("0");
    for (int i = 1; i < raw.size(); ++i) {
        if (raw[i] == QLatin1String("-log_file") && i + 1 < raw.size())
            path = raw[++i];
        else if (raw[i] == QLatin1String("-flush"))
            f = true;
    }
    if (flush)
        *flush = f;
    return path.isEmpty() ? defaultLogFilePath() : path;
}

QString commandLogPathFor(const QString &logFilePath)
{
    const QFileInfo info(logFilePath);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".command.log"));
}

void closeLogFile()
{
    QMutexLocker lock(&handlerMutex());
    LogFile &log = logFile();
    log.file.close();
}

LogSetup::~LogSetup()
{
    logger.reset();
    commandLog.reset();
}

std::unique_ptr<LogSetup> startLogging(int argc, char **argv)
{
    QStringList raw;
    for (int i = 0; i < argc; ++i)
        raw << QString::fromLocal8Bit(argv[i]);

    auto setup = std::make_unique<LogSetup>();
    setup->logFilePath = logFilePathFor(raw, &setup->flush);

    // The log goes only where a log of ours is or nothing is: a path that names any other file
    // (a project, a device) is refused on stderr and the default place is used instead.
    QString refusal = refusalOf(setup->logFilePath, isOwnLogFile);
    if (refusal.isEmpty())
        refusal = refusalOf(commandLogPathFor(setup->logFilePath), isOwnCommandLogFile);
    if (!refusal.isEmpty()) {
        const QString fallback = defaultLogFilePath();
        std::fprintf(stderr, "Log file refused: %s; logging to %s\n", refusal.toLocal8Bit().constData(),
                     fallback.toLocal8Bit().constData());
        setup->logFilePath = fallback;
        refusal = refusalOf(fallback, isOwnLogFile);
        if (refusal.isEmpty())
            refusal = refusalOf(commandLogPathFor(fallback), isOwnCommandLogFile);
        if (!refusal.isEmpty())
            std::fprintf(stderr, "Log file refused: %s; running without a log file\n",
                         refusal.toLocal8Bit().constData());
    }
    const bool usable = refusal.isEmpty();

    {
        QMutexLocker lock(&handlerMutex());
        LogFile &log = logFile();
        log.file.close();
        log.flush = setup->flush;
        if (usable) {
            rotateIfLarge(setup->logFilePath, isOwnLogFile);
            log.file.setFileName(setup->logFilePath);
            // Appended: an earlier run's lines stay.
            if (log.file.open(QIODevice::WriteOnly | QIODevice::Append)) {
                log.line.reserve(1024);
                log.file.write((QCoreApplication::applicationName() + QLatin1Char(' ') +
                                QCoreApplication::applicationVersion() + QStringLiteral(" - ") +
                                QDateTime::currentDateTime().toString(Qt::TextDate) + QStringLiteral("\n\n"))
                                   .toLocal8Bit());
                log.file.flush();
            }
        }
    }

    setup->commandLog = std::make_unique<CommandLog>();
    if (usable) {
        const QString commandPath = commandLogPathFor(setup->logFilePath);
        rotateIfLarge(commandPath, isOwnCommandLogFile);
        setup->commandLog->openAppending(commandPath);
    } else {
        setup->commandLog->setFileName(commandLogPathFor(setup->logFilePath));
    }
    setup->logger = std::make_unique<Logger>();
    qInstallMessageHandler(messageHandler);

    qInfo() << "Log file path:" << setup->logFilePath;
    qInfo() << "Command log file path:" << setup->commandLog->fileName();
    if (!setup->commandLog->isOpen())
        qWarning().noquote() << QStringLiteral("Command log %1 cannot be written; motion commands are not recorded")
                                    .arg(setup->commandLog->fileName());
    return setup;
}
