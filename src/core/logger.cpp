#include "logger.h"

#include "commandlog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTextStream>

#include <cstdio>

namespace {

Logger *g_logger = nullptr;

// The log file lives for the whole process.
struct LogFile
{
    QFile file;
    QTextStream stream;
    bool flush = false;
    ~LogFile() { stream.flush(); }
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

QString timestamp()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss.zzz"));
}

} // namespace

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
            log.stream << timestamp() << ": " << QString::fromLocal8Bit(formatted) << '\n';
            if (log.flush)
                log.stream.flush();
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
    bool f = qEnvironmentVariable("VELLACOR_FLUSH", QStringLiteral("0")) == QLatin1String("1");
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
    log.stream.flush();
    log.stream.setDevice(nullptr);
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

    {
        QMutexLocker lock(&handlerMutex());
        LogFile &log = logFile();
        log.stream.setDevice(nullptr);
        log.file.close();
        log.flush = setup->flush;
        QFile::remove(setup->logFilePath);
        log.file.setFileName(setup->logFilePath);
        if (log.file.open(QIODevice::WriteOnly | QIODevice::Text)) {
            log.stream.setDevice(&log.file);
            log.stream << QCoreApplication::applicationName() << ' '
                       << QCoreApplication::applicationVersion() << " - "
                       << QDateTime::currentDateTime().toString(Qt::TextDate) << "\n\n";
            log.stream.flush();
        }
    }

    setup->commandLog = std::make_unique<CommandLog>();
    setup->commandLog->open(commandLogPathFor(setup->logFilePath));
    setup->logger = std::make_unique<Logger>();
    qInstallMessageHandler(messageHandler);

    qInfo() << "Log file path:" << setup->logFilePath;
    qInfo() << "Command log file path:" << setup->commandLog->fileName();
    return setup;
}
