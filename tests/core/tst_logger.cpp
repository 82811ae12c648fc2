#include "commandlog.h"
#include "logger.h"
#include "testenvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <sys/stat.h>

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
    void linesReachTheFileAtOnce();
    void largeLogMovesToBackup();
    void commandLogLines();
    void bufferingAndAttach();
    void messagesFromWorkerThread();
};

void TestLogger::logPath_data()
{
    QTest::addColumn<QString>("env");
    QTest::addColumn<QString>("flushEnv");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("flush");
    // Every message reaches the file at once unless VELLACOR_FLUSH is "0".
    QTest::newRow("environment") << "/e/log.txt"
                                 << "" << QStringList{} << "/e/log.txt" << true;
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
    QTest::newRow("txt") << "C:/logs/run.txt" << "C:/logs/run.command.log";
    QTest::newRow("two dots") << "C:/logs/run.2024.log" << "C:/logs/run.2024.command.log";
    QTest::newRow("default") << "/home/u/Downloads/Vellacor.log" << "/home/u/Downloads/Vellacor.command.log";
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
        QCOMPARE(run.setup->commandLog->fileName(), TestEnvironment::instance()->filePath("header.command.log"));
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

void TestLogger::linesReachTheFileAtOnce()
{
    // Without "-flush" or VELLACOR_FLUSH: a message, and a command log line, are in their files
    // when the call returns; a kill right after loses neither.
    qunsetenv("VELLACOR_FLUSH");
    const QString path = TestEnvironment::instance()->filePath("flush.log");
    LogRun run({"-log_file", path});
    qInfo("at once");
    QVERIFY(readAll(path).contains("at once"));
    run.setup->commandLog->line("GOTO (1,2) [XY]");
    QVERIFY(
        readAll(TestEnvironment::instance()->filePath("flush.command.log")).contains(": GOTO (1,2) [XY]\n"));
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
                .match(lines[0]).hasMatch());
    QVERIFY(lines[1].endsWith(": GOTO (1,2) [XY]"));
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
