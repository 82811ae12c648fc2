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

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <limits>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

Logger *g_logger = nullptr;

// Set while this thread is inside the handler: anything the handler's own work logs (Qt
// warning about a connection, say) goes to stderr instead of deadlocking on the mutex. The
// writer thread has it set for good: it must never wait for itself.
thread_local bool t_inHandler = false;

QByteArray logHeader()
{
    return (QCoreApplication::applicationName() + QLatin1Char(' ') + QCoreApplication::applicationVersion() +
            QStringLiteral(" - ") + QDateTime::currentDateTime().toString(Qt::TextDate) +
            QStringLiteral("\n\n"))
        .toLocal8Bit();
}

// The log file and standard output, for the whole process. The handler appends each message's
// two lines (the time-stamped one for the file, the bare one for standard output) to the
// waiting bytes; the writer thread takes them a batch at a time and writes the file first, then
// standard output, so a line seen on standard output is in the file. Without a writer (with
// "-flush", before the log phase and after it) the handler writes each line itself.
class LogFile
{
public:
    ~LogFile()
    {
        stopWriter();
        close();
    }

    // Called under the handler's mutex, as is everything here but the writer's own loop.
    void add(const QByteArray &formatted);
    // Waits at most timeout for the writer to have written every line added so far.
    void drain(std::chrono::milliseconds timeout);
    void startWriter();
    // Writes what waits, then ends the writer thread.
    void stopWriter();
    bool hasWriter() const { return m_writer.joinable(); }

    // Appends to path (a plain descriptor: the writer thread needs no object of its own).
    bool open(const QString &path);
    void close();
    void addHeader() { write(logHeader(), QByteArray(), false); }

private:
    // Beyond this many waiting bytes a logging thread waits for the writer: a flood slows down
    // whoever floods instead of filling the memory.
    static constexpr int MaximumWaiting = 1 << 20;
    static constexpr int Reserved = 64 * 1024;

    void run();
    // batch: from the writer thread, which reads the file's own size first.
    void write(const QByteArray &toFile, const QByteArray &toStdout, bool batch);
    void rotate();
    qint64 fileSize() const;

    // The file, and the size at which it moves aside. Only the writer thread touches them
    // while it runs; otherwise the handler's mutex guards them.
    int m_fd = -1;
    QString m_path;
    // Whether there is a file: what the handler asks while the writer runs (which may replace
    // m_fd when it rotates the log, never by none).
    bool m_open = false;
    qint64 m_size = 0;
    qint64 m_rotateAt = LogRotateBytes;

    std::mutex m_lock;
    std::condition_variable m_wake;    // the writer waits on it
    std::condition_variable m_written; // loggers wait on it, for room or for a drain
    QByteArray m_toFile, m_toStdout;   // waiting, under m_lock
    bool m_idle = false;               // the writer sleeps until a line comes
    bool m_hurry = false;              // write at once: a drain, a full buffer
    bool m_stopping = false;
    bool m_writing = false;
    QByteArray m_line, m_out; // the handler's lines when it writes them itself
    std::thread m_writer;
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

// The log file's line: the time stamp, ": ", the formatted message and a line end.
void appendFileLine(QByteArray &out, const QByteArray &formatted)
{
    appendLogTimestamp(out);
    out.append(": ", 2);
    out.append(formatted);
    out.append('\n');
}

// Writes all of bytes to fd; false when the system refuses (a full disk).
bool writeAll(int fd, const char *bytes, qint64 size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size_t(size));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        size -= written;
    }
    return true;
}

bool LogFile::open(const QString &path)
{
    close();
    m_path = path;
    m_fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    m_open = m_fd >= 0;
    m_size = fileSize();
    m_rotateAt = LogRotateBytes;
    return m_open;
}

void LogFile::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_open = false;
}

qint64 LogFile::fileSize() const
{
    struct stat status = {};
    return m_fd >= 0 && ::fstat(m_fd, &status) == 0 ? qint64(status.st_size) : 0;
}

void LogFile::write(const QByteArray &toFile, const QByteArray &toStdout, bool batch)
{
    if (!toFile.isEmpty() && m_fd >= 0) {
        // Between two batches of whole lines, so no line is split across the two files. A batch
        // reads the file's own size (another instance may append to the same log); line by
        // line the lines written are counted, a system call less each.
        if (batch)
            m_size = fileSize();
        if (m_size >= m_rotateAt)
            rotate();
        if (writeAll(m_fd, toFile.constData(), toFile.size()))
            m_size += toFile.size();
    }
    if (!toStdout.isEmpty()) {
        std::fwrite(toStdout.constData(), 1, size_t(toStdout.size()), stdout);
        std::fflush(stdout);
    }
}

void LogFile::rotate()
{
    if (moveLogAside(m_path, m_fd, LogKind::Log)) {
        const int fresh = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
        // Otherwise the lines go on into the ".1" file.
        if (fresh >= 0) {
            ::close(m_fd);
            m_fd = fresh;
        }
    }
    // Refused (a ".1" that is not ours in the way): appended to, and tried again later.
    m_size = fileSize();
    m_rotateAt = m_size + LogRotateBytes;
}

void LogFile::add(const QByteArray &formatted)
{
    if (!hasWriter()) {
        m_line.resize(0);
        if (m_open)
            appendFileLine(m_line, formatted);
        m_out.resize(0);
        m_out.append(formatted);
        m_out.append('\n');
        write(m_line, m_out, false);
        // A long message leaves no large buffer behind.
        if (m_line.capacity() > Reserved || m_out.capacity() > Reserved) {
            m_line = QByteArray();
            m_out = QByteArray();
        }
        return;
    }
    std::unique_lock<std::mutex> lock(m_lock);
    while (m_toFile.size() + m_toStdout.size() > MaximumWaiting && !m_stopping) {
        m_hurry = true;
        m_wake.notify_one();
        m_written.wait(lock);
    }
    if (m_open)
        appendFileLine(m_toFile, formatted);
    m_toStdout.append(formatted);
    m_toStdout.append('\n');
    // Only a sleeping writer needs the call; one that is gathering a batch finds the line.
    if (m_idle) {
        m_idle = false;
        m_wake.notify_one();
    }
}

void LogFile::drain(std::chrono::milliseconds timeout)
{
    if (!hasWriter())
        return;
    std::unique_lock<std::mutex> lock(m_lock);
    m_hurry = true;
    m_idle = false;
    m_wake.notify_one();
    m_written.wait_for(lock, timeout,
                       [this] { return m_toFile.isEmpty() && m_toStdout.isEmpty() && !m_writing; });
}

void LogFile::startWriter()
{
    if (hasWriter())
        return;
    m_stopping = false;
    m_toFile.reserve(Reserved);
    m_toStdout.reserve(Reserved);
    m_writer = std::thread([this] { run(); });
}

void LogFile::stopWriter()
{
    if (!hasWriter())
        return;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stopping = true;
        m_wake.notify_one();
    }
    m_writer.join();
    m_writer = std::thread();
}

void LogFile::run()
{
    t_inHandler = true;
    QByteArray toFile, toStdout;
    toFile.reserve(Reserved);
    toStdout.reserve(Reserved);
    std::unique_lock<std::mutex> lock(m_lock);
    while (true) {
        if (m_toFile.isEmpty() && m_toStdout.isEmpty()) {
            if (m_stopping)
                break;
            m_idle = true;
            m_wake.wait(lock, [this] { return !m_idle || m_stopping; });
            m_idle = false;
            continue;
        }
        toFile.swap(m_toFile);
        toStdout.swap(m_toStdout);
        m_hurry = false;
        m_writing = true;
        // Room again for a logger that waited for it.
        m_written.notify_all();
        lock.unlock();
        write(toFile, toStdout, true);
        // A batch that held a long message leaves no large buffer behind.
        for (QByteArray *bytes : {&toFile, &toStdout}) {
            if (bytes->capacity() > 4 * Reserved) {
                *bytes = QByteArray();
                bytes->reserve(Reserved);
            }
            bytes->resize(0);
        }
        lock.lock();
        m_writing = false;
        m_written.notify_all();
        // The lines of the next while are gathered into one batch: one write for many
        // messages. Wall-clock time: this is about the disk, never the instrument's clock.
        m_wake.wait_for(lock, std::chrono::milliseconds(LogBatchMilliseconds),
                        [this] { return m_hurry || m_stopping; });
    }
}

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

// Whether a log may move to backup, its ".1": nothing is there, or an older log of ours,
// which goes.
bool backupFree(const QString &backup, bool (*ours)(const QString &))
{
    if (QFileInfo::exists(backup) && refusalOf(backup, ours).isEmpty())
        QFile::remove(backup);
    return !QFileInfo::exists(backup) && !QFileInfo(backup).isSymLink();
}

// At start-up: a log of ours past LogRotateBytes moves to "<name>.1" (replacing an older ".1"
// of ours) and a new one starts; a ".1" that is not ours stays, and the log is appended to.
void rotateIfLarge(const QString &path, bool (*ours)(const QString &))
{
    const QFileInfo info(path);
    if (!info.isFile() || info.size() < LogRotateBytes)
        return;
    const QString backup = path + QStringLiteral(".1");
    if (backupFree(backup, ours))
        QFile::rename(path, backup);
}

} // namespace

bool moveLogAside(const QString &path, int handle, LogKind kind)
{
    // The name must still lead to the open file, not through a link: whatever else lies
    // there now is not ours to move.
    struct stat open = {}, named = {};
    const QByteArray encoded = QFile::encodeName(path);
    if (path.isEmpty() || ::fstat(handle, &open) != 0 || ::lstat(encoded.constData(), &named) != 0 ||
        !S_ISREG(named.st_mode) || open.st_dev != named.st_dev || open.st_ino != named.st_ino)
        return false;
    const QString backup = path + QStringLiteral(".1");
    if (!backupFree(backup, kind == LogKind::Log ? isOwnLogFile : isOwnCommandLogFile))
        return false;
    if (::rename(encoded.constData(), QFile::encodeName(backup).constData()) != 0)
        return false;
    // A new regular file or nothing: never a file, link or FIFO that was put there since.
    const int fd = ::open(encoded.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool written = true;
    if (kind == LogKind::Log) {
        const QByteArray header = logHeader();
        written = ::write(fd, header.constData(), size_t(header.size())) == header.size();
    }
    ::close(fd);
    return written;
}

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

namespace {

// Control characters (a tab aside), and what a text document takes for a line or block break
// or for a frame's start or end, are shown escaped.
bool isPlain(QChar c)
{
    const ushort u = c.unicode();
    return (u >= 0x20 || u == '\t') && u != 0x7f && u != 0x2028 && u != 0x2029 && u != 0xfdd0 && u != 0xfdd1;
}

// The message's start, escaped, in at most room characters; *taken: how many of the message's
// characters it holds. Never ends inside an escape or between the halves of a surrogate pair.
QString escapedStart(const QString &message, int room, int *taken)
{
    QString text;
    text.reserve(room);
    int i = 0;
    while (i < message.size()) {
        const QChar c = message.at(i);
        if (isPlain(c)) {
            const int width =
                c.isHighSurrogate() && i + 1 < message.size() && message.at(i + 1).isLowSurrogate() ? 2 : 1;
            if (text.size() + width > room)
                break;
            text.append(message.constData() + i, width);
            i += width;
            continue;
        }
        const QString escape = c == QLatin1Char('\n') ? QStringLiteral("\\n")
                               : c == QLatin1Char('\r')
                                   ? QStringLiteral("\\r")
                                   : QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        if (text.size() + escape.size() > room)
            break;
        text += escape;
        ++i;
    }
    *taken = i;
    return text;
}

} // namespace

QString boundedLogLine(const QString &message)
{
    int scanned = 0;
    while (scanned < message.size() && scanned <= LogLineLength && isPlain(message.at(scanned)))
        ++scanned;
    if (scanned == message.size() && message.size() <= LogLineLength)
        return message;
    int taken = 0;
    const QString whole = escapedStart(message, LogLineLength, &taken);
    if (taken == message.size())
        return whole;
    const QString note = QStringLiteral("... (%1 characters)").arg(message.size());
    return escapedStart(message, LogLineLength - note.size(), &taken) + note;
}

Logger::Logger(QObject *parent)
    : QObject(parent)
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
    if (m_buffering) {
        m_buffer.push_back({type, boundedLogLine(message)});
        if (m_buffer.size() > size_t(MaximumBuffered))
            m_buffer.pop_front();
    }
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
    return QVector<Record>(m_buffer.begin(), m_buffer.end());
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
        LogFile &log = logFile();
        log.add(qFormatLogMessage(type, context, message).toLocal8Bit());
        if (g_logger)
            g_logger->addMessage(type, message);
        // The program ends when the handler returns: the last lines go out first, unless the
        // disk or standard output does not take them within the second.
        if (type == QtFatalMsg)
            log.drain(std::chrono::milliseconds(1000));
    }
    t_inHandler = false;
}

void flushLogFile()
{
    QMutexLocker lock(&handlerMutex());
    logFile().drain(std::chrono::milliseconds(5000));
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
    // Without it a line reaches the file within LogBatchMilliseconds, written by the writer
    // thread; with it before the logging call returns.
    bool f = qEnvironmentVariable("VELLACOR_FLUSH") == QLatin1String("1");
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
    log.stopWriter();
    log.close();
}

LogSetup::~LogSetup()
{
    logger.reset();
    commandLog.reset();
    // From here on the handler writes each line itself, until the process ends.
    QMutexLocker lock(&handlerMutex());
    logFile().stopWriter();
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
        log.stopWriter();
        log.close();
        if (usable) {
            rotateIfLarge(setup->logFilePath, isOwnLogFile);
            // Appended: an earlier run's lines stay.
            if (log.open(setup->logFilePath))
                log.addHeader();
        }
        if (!setup->flush)
            log.startWriter();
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
        qWarning().noquote() << QStringLiteral(
                                    "Command log %1 cannot be written; motion commands are not recorded")
                                    .arg(setup->commandLog->fileName());
    return setup;
}
