#include "commandlog.h"
#include "logger.h"
#include "testenvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <atomic>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QString readAll(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly | QIODevice::Text);
    return QString::fromLocal8Bit(f.readAll());
}

// Runs startLogging with the given raw arguments and restores QtTest's handler afterwards.
struct LogRun
{
    std::unique_ptr<LogSetup> setup;
    QtMessageHandler previous = nullptr;

    explicit LogRun(QStringList args)
    {
        args.prepend("vellacor");
        QList<QByteArray> bytes;
        for (const QString &a : args)
            bytes << a.toLocal8Bit();
        QVector<char *> argv;
        for (QByteArray &b : bytes)
            argv << b.data();
        previous = qInstallMessageHandler(nullptr);
        qInstallMessageHandler(previous);
        setup = startLogging(argv.size(), argv.data());
    }
    ~LogRun()
    {
        qInstallMessageHandler(previous);
        setup.reset();
        closeLogFile();
    }
};

// Standard output to /dev/null while it lives: the floods below would fill the test's output.
class QuietStdout
{
public:
    QuietStdout()
    {
        std::fflush(stdout);
        m_saved = ::dup(1);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::close(null);
    }
    ~QuietStdout()
    {
        std::fflush(stdout);
        ::dup2(m_saved, 1);
        ::close(m_saved);
    }

private:
    int m_saved = -1;
};

// The bodies of the time-stamped lines of a log or command log, in order; the zero bytes of
// a file made larger from outside are no lines.
QStringList bodies(QByteArray text)
{
    static const QRegularExpression stamp("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d\\.\\d{3}: (.*)$");
    text.replace('\0', QByteArray());
    QStringList found;
    for (const QByteArray &line : text.split('\n')) {
        const auto m = stamp.match(QString::fromLocal8Bit(line));
        if (m.hasMatch())
            found << m.captured(1);
    }
    return found;
}

QByteArray readBytes(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

const char *const FatalChildVariable = "VELLACOR_FATAL_CHILD_LOG";

// The child of fatalMessageWritesEveryLineFirst: logs, then ends on a fatal message.
void logThenDie(const QString &path)
{
    QuietStdout quiet;
    LogRun run({"-log_file", path});
    for (int i = 0; i < 2000; ++i)
        qInfo().noquote() << QStringLiteral("line %1").arg(i);
    qFatal("last words");
}

class Receiver : public QObject
{
    Q_OBJECT
public:
    QStringList received;
public slots:
    void take(QtMsgType, const QString &message) { received << message; }
};
} // namespace

class TestLogger : public QObject
{
    Q_OBJECT
private slots:
    void logPath_data();
    void logPath();
    void commandLogPath_data();
    void commandLogPath();
    void fileHeaderAndLines();
    void refusesWhatIsNotItsLog_data();
    void refusesWhatIsNotItsLog();
    void linesReachTheFile_data();
    void linesReachTheFile();
    void fatalMessageWritesEveryLineFirst();
    void largeLogMovesToBackup();
    void rotatesWhileRunning_data();
    void rotatesWhileRunning();
    void rotationLosesNoLine();
    void commandLogLines();
    void boundedLine_data();
    void boundedLine();
    void bufferingAndAttach();
    void bufferIsBounded();
    void messagesFromWorkerThread();

    void initTestCase()
    {
        const QString child = qEnvironmentVariable(FatalChildVariable);
        if (!child.isEmpty())
            logThenDie(child);
    }
};

void TestLogger::logPath_data()
{
    QTest::addColumn<QString>("env");
    QTest::addColumn<QString>("flushEnv");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("flush");
    // Every line is written before the logging call returns with VELLACOR_FLUSH=1 or "-flush";
    // otherwise the writer thread writes it soon after.
    QTest::newRow("environment") << "/e/log.txt"
                                 << "" << QStringList{} << "/e/log.txt" << false;
    QTest::newRow("flush from the environment") << "/e/log.txt"
                                                << "1" << QStringList{} << "/e/log.txt" << true;
    QTest::newRow("argument wins") << "/e/log.txt"
                                   << "0" << QStringList{"-log_file", "/a/b.log"} << "/a/b.log" << false;
    QTest::newRow("last argument ignored")
        << "/e/log.txt"
        << "0" << QStringList{"-flush", "-log_file"} << "/e/log.txt" << true;
}

void TestLogger::logPath()
{
    QFETCH(QString, env);
    QFETCH(QString, flushEnv);
    QFETCH(QStringList, args);
    QFETCH(QString, path);
    QFETCH(bool, flush);
    const QByteArray saved = qgetenv("VELLACOR_LOG_FILE");
    qputenv("VELLACOR_LOG_FILE", env.toLocal8Bit());
    if (flushEnv.isEmpty())
        qunsetenv("VELLACOR_FLUSH");
    else
        qputenv("VELLACOR_FLUSH", flushEnv.toLocal8Bit());
    bool f = false;
    args.prepend("vellacor");
    QCOMPARE(logFilePathFor(args, &f), path);
    QCOMPARE(f, flush);
    qunsetenv("VELLACOR_FLUSH");
    qputenv("VELLACOR_LOG_FILE", saved);

    // With nothing named, the default folder exists (created when missing).
    qunsetenv("VELLACOR_LOG_FILE");
    const QString fallback = logFilePathFor({"vellacor"}, nullptr);
    QVERIFY(fallback.endsWith("/Vellacor.log"));
    QVERIFY(QFileInfo(fallback).dir().exists());
    qputenv("VELLACOR_LOG_FILE", saved);
}

void TestLogger::commandLogPath_data()
{
    QTest::addColumn<QString>("log");
    QTest::addColumn<QString>("command");
    QTest::newRow("txt") << "C:/logs/run.txt"
                         << "C:/logs/run.command.log";
    QTest::newRow("two dots") << "C:/logs/run.2024.log"
                              << "C:/logs/run.2024.command.log";
    QTest::newRow("default") << "/home/u/Downloads/Vellacor.log"
                             << "/home/u/Downloads/Vellacor.command.log";
}

void TestLogger::commandLogPath()
{
    QFETCH(QString, log);
    QFETCH(QString, command);
    QCOMPARE(commandLogPathFor(log), command);
}

void TestLogger::fileHeaderAndLines()
{
    const QString path = TestEnvironment::instance()->filePath("header.log");
    QFile::remove(path);
    for (const char *word : {"first", "second"}) {
        LogRun run({"-log_file", path});
        QCOMPARE(run.setup->logFilePath, path);
        QCOMPARE(run.setup->commandLog->fileName(),
                 TestEnvironment::instance()->filePath("header.command.log"));
        qInfo() << "hello" << 3;
        qWarning("careful %s", word);
    }
    // The second run appends: both runs' headers and lines are in the file, in order.
    const QString text = readAll(path);
    const QStringList runs = text.split(QRegularExpression("(?m)^(?=Vellacor )"), Qt::SkipEmptyParts);
    QCOMPARE(runs.size(), 2);
    const QRegularExpression stamp("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d\\.\\d{3}: (.*)$");
    for (int i = 0; i < 2; ++i) {
        const QStringList lines = runs[i].split('\n');
        QVERIFY(QRegularExpression("^Vellacor 2\\.7\\.8 - \\w{3} \\w{3} +\\d+ \\d\\d:\\d\\d:\\d\\d \\d{4}$")
                    .match(lines.value(0))
                    .hasMatch());
        QCOMPARE(lines.value(1), QString());
        QStringList bodies;
        for (const QString &line : lines.mid(2)) {
            if (line.isEmpty())
                continue;
            const auto m = stamp.match(line);
            QVERIFY2(m.hasMatch(), qPrintable(line));
            bodies << m.captured(1);
        }
        QCOMPARE(bodies.value(0), "Log file path: \"" + path + "\"");
        QVERIFY(bodies.value(1).startsWith("Command log file path: "));
        QVERIFY(bodies.contains("hello 3"));
        QVERIFY(bodies.contains(i == 0 ? "careful first" : "careful second"));
    }
}

void TestLogger::refusesWhatIsNotItsLog_data()
{
    // What lies at the log path, or at the command log path beside it.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("atCommandLog");
    QTest::newRow("project file") << "project" << false;
    QTest::newRow("project as command log") << "project" << true;
    QTest::newRow("log without header") << "text" << false;
    QTest::newRow("FIFO") << "fifo" << false;
    QTest::newRow("link to a project") << "link" << false;
}

void TestLogger::refusesWhatIsNotItsLog()
{
    QFETCH(QString, kind);
    QFETCH(bool, atCommandLog);
    TestEnvironment *env = TestEnvironment::instance();
    const QString folder = env->filePath(QStringLiteral("refused-%1-%2").arg(kind).arg(atCommandLog));
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + "/run.log";
    const QString target = atCommandLog ? folder + "/run.command.log" : path;
    const QByteArray project =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE project>\n<project><positions/></project>\n";
    const QString outside = folder + "/elsewhere.Vellacor";
    if (kind == "fifo") {
        QVERIFY(mkfifo(QFile::encodeName(target).constData(), 0600) == 0);
    } else {
        QFile file(kind == "link" ? outside : target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(kind == "text" ? QByteArray("notes\n") : project);
    }
    if (kind == "link")
        QVERIFY(QFile::link(outside, target));
    QFile::remove(defaultLogFilePath());
    {
        LogRun run({"-log_file", path});
        // Refused: the run logs to the default place, and the file named is left as it was.
        QCOMPARE(run.setup->logFilePath, defaultLogFilePath());
        qInfo("after the refusal");
    }
    if (kind == "project")
        QCOMPARE(readAll(target).toUtf8(), project);
    if (kind == "text")
        QCOMPARE(readAll(target), QStringLiteral("notes\n"));
    if (kind == "link") {
        QVERIFY(QFileInfo(target).isSymLink());
        QCOMPARE(readAll(outside).toUtf8(), project);
    }
    if (kind == "fifo")
        QVERIFY(!QFileInfo(target).isFile() && QFileInfo::exists(target));
    QVERIFY(readAll(defaultLogFilePath()).contains("after the refusal"));
}

void TestLogger::largeLogMovesToBackup()
{
    // A log of ours past 16 MiB becomes "<name>.1" (an older ".1" of ours is replaced) and the
    // run starts a new one; nothing else is removed.
    const QString path = TestEnvironment::instance()->filePath("big.log");
    const QByteArray header = "Vellacor 2.7.8 - Thu Dec 31 06:00:00 2026\n\n";
    {
        QFile old(path + ".1");
        QVERIFY(old.open(QIODevice::WriteOnly | QIODevice::Truncate));
        old.write(header + "the run before last\n");
        QFile big(path);
        QVERIFY(big.open(QIODevice::WriteOnly | QIODevice::Truncate));
        big.write(header);
        QVERIFY(big.resize(qint64(16) << 20)); // sparse
    }
    {
        LogRun run({"-log_file", path});
        qInfo("new run");
    }
    QCOMPARE(QFileInfo(path + ".1").size(), qint64(16) << 20);
    const QString now = readAll(path);
    QVERIFY(now.startsWith("Vellacor 2.7.8 - "));
    QVERIFY(now.contains("new run"));
    QVERIFY(QFileInfo(path).size() < 4096);
}

void TestLogger::linesReachTheFile_data()
{
    QTest::addColumn<bool>("flush");
    QTest::newRow("default") << false;
    QTest::newRow("-flush") << true;
}

void TestLogger::linesReachTheFile()
{
    // With "-flush" a message is in the file when the logging call returns; without, the
    // writer thread puts it there within LogBatchMilliseconds (far less than the second
    // allowed here, on a loaded machine). A command log line is in its file at once either way:
    // a kill right after loses neither.
    QFETCH(bool, flush);
    qunsetenv("VELLACOR_FLUSH");
    const QString path = TestEnvironment::instance()->filePath(QStringLiteral("flush-%1.log").arg(flush));
    QStringList args{"-log_file", path};
    if (flush)
        args << "-flush";
    LogRun run(args);
    QCOMPARE(run.setup->flush, flush);
    qInfo("soon");
    if (flush)
        QVERIFY(readAll(path).contains("soon"));
    else
        QTRY_VERIFY_WITH_TIMEOUT(readAll(path).contains("soon"), 1000);
    run.setup->commandLog->line("GOTO (1,2) [XY]");
    QVERIFY(readAll(TestEnvironment::instance()->filePath(QStringLiteral("flush-%1.command.log").arg(flush)))
                .contains(": GOTO (1,2) [XY]\n"));
}

void TestLogger::fatalMessageWritesEveryLineFirst()
{
    // A child logs 2000 lines and ends on a fatal message: the lines the writer thread had not
    // written yet, and the fatal message itself, are in the file before the program ends.
    const QString path = TestEnvironment::instance()->filePath(QStringLiteral("fatal.log"));
    QFile::remove(path);
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(FatalChildVariable), path);
    environment.remove(QStringLiteral("VELLACOR_FLUSH"));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    const QStringList lines = bodies(readBytes(path));
    QVERIFY2(lines.size() > 2000, qPrintable(QString::number(lines.size())));
    QCOMPARE(lines.last(), QStringLiteral("last words"));
    for (int i = 0; i < 2000; ++i)
        QCOMPARE(lines.count(QStringLiteral("line %1").arg(i)), 1);
}

void TestLogger::rotatesWhileRunning_data()
{
    QTest::addColumn<bool>("commandLog");
    QTest::addColumn<bool>("foreignBackup");
    QTest::newRow("log") << false << false;
    QTest::newRow("command log") << true << false;
    QTest::newRow("log, a .1 that is not ours") << false << true;
    QTest::newRow("command log, a .1 that is not ours") << true << true;
}

void TestLogger::rotatesWhileRunning()
{
    // A log that passes 16 MiB while the program runs moves to "<name>.1" before the next line,
    // and that line starts a new log (a log with its header); a ".1" that is not ours stays
    // untouched and the log goes on growing. The log is made large from outside (sparse), as
    // another instance appending to it would; the command log counts what it writes from the
    // size it had when opened, so it is opened again on its large self.
    QFETCH(bool, commandLog);
    QFETCH(bool, foreignBackup);
    const QString dir = TestEnvironment::instance()->filePath(
        QStringLiteral("rotate-%1-%2").arg(commandLog).arg(foreignBackup));
    QVERIFY(QDir().mkpath(dir));
    const QString logPath = dir + "/run.log";
    const QString path = commandLog ? dir + "/run.command.log" : logPath;
    const QByteArray foreign = "notes that are not a log\n";
    if (foreignBackup) {
        QFile other(path + ".1");
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write(foreign);
    }
    QuietStdout quiet;
    LogRun run({"-log_file", logPath});
    const auto write = [&](const char *text) {
        if (commandLog)
            run.setup->commandLog->line(QString::fromLatin1(text));
        else {
            qInfo("%s", text);
            flushLogFile();
        }
    };
    write("before");
    QVERIFY(QFile::resize(path, LogRotateBytes + 10));
    if (commandLog)
        QVERIFY(run.setup->commandLog->openAppending(path));
    write("after");
    if (foreignBackup) {
        QCOMPARE(readBytes(path + ".1"), foreign);
        const QStringList lines = bodies(readBytes(path));
        QVERIFY(lines.contains("before") && lines.contains("after"));
        return;
    }
    const QByteArray backup = readBytes(path + ".1");
    QCOMPARE(backup.size(), LogRotateBytes + 10);
    QVERIFY(bodies(backup).contains("before"));
    const QByteArray now = readBytes(path);
    QVERIFY(now.size() < 4096);
    QCOMPARE(bodies(now), QStringList{"after"});
    if (!commandLog)
        QVERIFY(now.startsWith("Vellacor 2.7.8 - "));
}

void TestLogger::rotationLosesNoLine()
{
    // A worker thread floods the log while the log passes the size: every line is in the ".1"
    // file or in the new one, exactly once and whole.
    const QString path = TestEnvironment::instance()->filePath(QStringLiteral("flood.log"));
    QFile::remove(path);
    QFile::remove(path + ".1");
    QuietStdout quiet;
    LogRun run({"-log_file", path});
    constexpr int count = 20000;
    std::atomic<int> logged{0};
    QThread *worker = QThread::create([&logged] {
        for (int i = 0; i < count; ++i) {
            qInfo().noquote() << QStringLiteral("flood %1").arg(i);
            logged = i + 1;
        }
    });
    worker->start();
    while (logged < count / 2)
        QThread::yieldCurrentThread();
    QVERIFY(QFile::resize(path, LogRotateBytes));
    QVERIFY(worker->wait(60000));
    delete worker;
    flushLogFile();
    const QStringList lines = bodies(readBytes(path + ".1")) + bodies(readBytes(path));
    QVERIFY(QFileInfo(path).size() < LogRotateBytes);
    const QStringList flood = lines.filter(QRegularExpression("^flood "));
    QCOMPARE(flood.size(), count);
    for (int i = 0; i < count; ++i)
        QCOMPARE(flood.at(i), QStringLiteral("flood %1").arg(i));
}

void TestLogger::commandLogLines()
{
    const QString path = TestEnvironment::instance()->filePath("commands.command.log");
    {
        CommandLog log;
        QCOMPARE(CommandLog::instance(), &log);
        QVERIFY(log.open(path));
        log.comment("find surface");
        log.line("GOTO (1,2) [XY]");
    }
    QVERIFY(!CommandLog::instance());
    const QStringList lines = readAll(path).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QVERIFY(QRegularExpression("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d\\.\\d{3}: # find surface$")
                .match(lines[0])
                .hasMatch());
    QVERIFY(lines[1].endsWith(": GOTO (1,2) [XY]"));
}

void TestLogger::boundedLine_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("line");
    const auto cut = [](const QString &escaped, int fullLength) {
        const QString note = QStringLiteral("... (%1 characters)").arg(fullLength);
        QString start = escaped.left(LogLineLength - note.size());
        // Never half an escape: a lone backslash at the end goes.
        if (start.endsWith('\\') && !start.endsWith("\\\\"))
            start.chop(1);
        return start + note;
    };
    QTest::newRow("plain") << "LOADING PATTERN: /data/a.pattern"
                           << "LOADING PATTERN: /data/a.pattern";
    QTest::newRow("line breaks") << "a\nb\r\nc\rd"
                                 << "a\\nb\\r\\nc\\rd";
    QTest::newRow("separators and controls")
        << QString("a") + QChar(0x2029) + "b" + QChar(0x2028) + "c" + QChar(0xfdd0) + QChar(0x1b) + "\td"
        << "a\\u2029b\\u2028c\\ufdd0\\u001b\td";
    const QString path = "LOADING PATTERN: /" + QString(60000, 'p');
    QTest::newRow("60,000 characters") << path << cut(path, path.size());
    QString feeds = "LOADING PATTERN: ";
    for (int i = 0; i < 15000; ++i)
        feeds += "a\n";
    QString escapedFeeds = feeds;
    escapedFeeds.replace("\n", "\\n");
    QTest::newRow("15,000 line feeds") << feeds << cut(escapedFeeds, feeds.size());
    const QString exact(LogLineLength, 'x');
    QTest::newRow("exactly the length") << exact << exact;
    // A character outside the basic plane is never cut in two.
    QString pairs;
    const QString clef = QString::fromUcs4(U"\U0001D11E");
    while (pairs.size() < 2 * LogLineLength)
        pairs += clef;
    QString pairsCut = cut(pairs, pairs.size());
    const int noteAt = pairsCut.indexOf("... (");
    if (noteAt % 2)
        pairsCut.remove(noteAt - 1, 1);
    QTest::newRow("surrogate pairs") << pairs << pairsCut;
}

void TestLogger::boundedLine()
{
    QFETCH(QString, text);
    QFETCH(QString, line);
    QCOMPARE(boundedLogLine(text), line);
    QVERIFY(line.size() <= LogLineLength);
    // A line made so comes back unchanged (the log view bounds what the Logger buffered).
    QCOMPARE(boundedLogLine(line), line);
}

void TestLogger::bufferingAndAttach()
{
    Logger logger;
    QCOMPARE(Logger::instance(), &logger);
    logger.addMessage(QtWarningMsg, "early");
    logger.addMessage(QtInfoMsg, "second");
    Receiver r;
    const QVector<Logger::Record> replay =
        logger.attach(&r, [&r](QtMsgType t, const QString &m) { r.take(t, m); });
    QCOMPARE(replay.size(), 2);
    QCOMPARE(replay[0].type, QtWarningMsg);
    QCOMPARE(replay[0].message, QStringLiteral("early"));
    QVERIFY(!logger.isBuffering());
    logger.addMessage(QtInfoMsg, "later");
    QCOMPARE(r.received, QStringList{"later"});
    QVERIFY(logger.buffer().isEmpty());
}

void TestLogger::bufferIsBounded()
{
    // Without a log view the Logger keeps the newest MaximumBuffered messages, each as one
    // bounded line; the newMessage signal still carries the message as it came.
    Logger logger;
    QString received;
    Receiver r;
    connect(&logger, &Logger::newMessage, &r, [&received](QtMsgType, const QString &m) { received = m; });
    for (int i = 0; i < Logger::MaximumBuffered + 5; ++i)
        logger.addMessage(QtInfoMsg, QStringLiteral("line %1").arg(i));
    const QString huge = "path\n" + QString(1 << 20, 'x');
    logger.addMessage(QtWarningMsg, huge);
    QCOMPARE(received, huge);
    const QVector<Logger::Record> records = logger.buffer();
    QCOMPARE(records.size(), Logger::MaximumBuffered);
    QCOMPARE(records.first().message, QStringLiteral("line 6"));
    QCOMPARE(records.last().type, QtWarningMsg);
    QCOMPARE(records.last().message, boundedLogLine(huge));
}

void TestLogger::messagesFromWorkerThread()
{
    // A receiver on the GUI thread gets messages from a worker queued; nothing deadlocks and
    // every line arrives once.
    const QString path = TestEnvironment::instance()->filePath("thread.log");
    LogRun run({"-log_file", path});
    Receiver r;
    run.setup->logger->attach(&r, [&r](QtMsgType t, const QString &m) { r.take(t, m); });

    constexpr int count = 200;
    QThread *worker = QThread::create([] {
        for (int i = 0; i < count; ++i)
            qInfo().noquote() << QStringLiteral("worker %1").arg(i);
    });
    worker->start();
    QVERIFY(worker->wait(20000));
    delete worker;
    QTRY_COMPARE_WITH_TIMEOUT(r.received.filter("worker ").size(), count, 20000);
    for (int i = 0; i < count; ++i)
        QCOMPARE(r.received.count(QStringLiteral("worker %1").arg(i)), 1);
}

VELLACOR_TEST_MAIN(TestLogger)
#include "tst_logger.moc"
