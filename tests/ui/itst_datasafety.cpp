// The built program, started and stopped the way an operator's session does it (SIGTERM) or the
// way a crash does (kill -9), with the test's fresh home: the files on disk afterwards are
// compared byte for byte with what they were.

#include "programrun.h"
#include "settingsstore.h"
#include "testenvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <csignal>
#include <sys/stat.h>

namespace {
const QString ReadyLine = QStringLiteral("Running with hardware disabled...");

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// Where the program logs when no path is named: "Vellacor.log" in the download folder.
QString defaultLog()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation))
        .filePath(QStringLiteral("Vellacor.log"));
}
} // namespace

class TestDataSafety : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void logPathNeverReplacesAFile();
    void killedRunKeepsItsLog();
    void storeLinkIsNotWrittenThrough_data();
    void storeLinkIsNotWrittenThrough();
    void unreadableStoreIsKeptAside();

private:
    // Starts the program with -no-hardware, waits for it to be up, then ends it with SIGTERM
    // (or SIGKILL); returns everything it wrote to stdout and stderr.
    QString run(QStringList arguments, int signal, const QString &logFile = QString());
    QString m_program;
};

void TestDataSafety::initTestCase()
{
    m_program = TestSupport::programPath();
    QVERIFY2(QFileInfo(m_program).isExecutable(),
             qPrintable(QStringLiteral("build the vellacor target first: %1").arg(m_program)));
}

void TestDataSafety::init()
{
    TestEnvironment::instance()->resetConfig();
    TestEnvironment::instance()->settings()->sync();
}

void TestDataSafety::cleanup()
{
    // A link left by a test that stopped early must not reach the next one.
    if (QFileInfo(SettingsStore::filePath()).isSymLink())
        QFile::remove(SettingsStore::filePath());
}

QString TestDataSafety::run(QStringList arguments, int signal, const QString &logFile)
{
    QProcess process;
    arguments.prepend(QStringLiteral("-no-hardware"));
    ProgramRun::start(process, arguments, logFile);
    if (!process.waitForStarted(10000))
        return QStringLiteral("could not start %1").arg(m_program);
    QString output = ProgramRun::readUntil(process, ReadyLine);
    process.waitForReadyRead(300);
    output += QString::fromLocal8Bit(process.readAll());
    ProgramRun::stop(process, signal, &output);
    return output;
}

void TestDataSafety::logPathNeverReplacesAFile()
{
    // "-log_file" names a project: the project and the file beside it that would have been the
    // command log stay as they are; the run logs to the default place, and says so on stderr.
    TestEnvironment *env = TestEnvironment::instance();
    const QString project = env->filePath(QStringLiteral("work.Vellacor"));
    const QString beside = env->filePath(QStringLiteral("work.command.log"));
    const QByteArray projectBytes = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE project>\n"
                                    "<project><positions><position name=\"P1\" coordinate=\"(1,2)\"/>"
                                    "</positions></project>\n";
    const QByteArray besideBytes = "notes that are not a command log\n";
    writeFile(project, projectBytes);
    writeFile(beside, besideBytes);
    QFile::remove(defaultLog());
    const QString output = run({QStringLiteral("-log_file"), project}, SIGKILL);
    QVERIFY2(output.contains(ReadyLine), qPrintable(output));
    QVERIFY2(output.contains(QStringLiteral("Log file refused: ")), qPrintable(output));
    QCOMPARE(readAll(project), projectBytes);
    QCOMPARE(readAll(beside), besideBytes);
    // Killed, and yet its lines are in the default log.
    QVERIFY(readAll(defaultLog()).contains(ReadyLine.toLocal8Bit()));
}

void TestDataSafety::killedRunKeepsItsLog()
{
    const QString log = TestEnvironment::instance()->filePath(QStringLiteral("runs.log"));
    QFile::remove(log);
    QVERIFY(run({}, SIGKILL, log).contains(ReadyLine));
    const QByteArray first = readAll(log);
    QVERIFY(first.startsWith("Vellacor 2.7.8 - "));
    QVERIFY(first.contains(ReadyLine.toLocal8Bit()));
    // A second run appends to it: the first run's bytes stay as they were.
    QVERIFY(run({}, SIGTERM, log).contains(ReadyLine));
    const QByteArray both = readAll(log);
    QVERIFY(both.startsWith(first));
    QCOMPARE(both.count("\nVellacor 2.7.8 - ") + 1, 2);
}

void TestDataSafety::storeLinkIsNotWrittenThrough_data()
{
    QTest::addColumn<bool>("fifo");
    QTest::newRow("link to a file in a temporary folder") << false;
    QTest::newRow("link to a FIFO") << true;
}

void TestDataSafety::storeLinkIsNotWrittenThrough()
{
    QFETCH(bool, fifo);
    const QString store = SettingsStore::filePath();
    QFile::remove(store);
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(fifo ? QStringLiteral("pipe") : QStringLiteral("other.json"));
    const QByteArray before = "{\"product\": {\"type\": \"string\", \"value\": \"Elsewhere\"}}\n";
    if (fifo)
        QVERIFY(mkfifo(QFile::encodeName(target).constData(), 0600) == 0);
    else
        writeFile(target, before);
    QVERIFY(QFile::link(target, store));
    // Starts (a FIFO would hang it), quits through its ordinary exit (which saves the window).
    const QString output = run({}, SIGTERM);
    QVERIFY2(output.contains(ReadyLine), qPrintable(output));
    QVERIFY2(output.contains(QStringLiteral("Settings store refused: ")), qPrintable(output));
    QVERIFY(QFileInfo(store).isSymLink());
    if (fifo) {
        struct stat st;
        QVERIFY(::stat(QFile::encodeName(target).constData(), &st) == 0 && S_ISFIFO(st.st_mode));
    } else {
        QCOMPARE(readAll(target), before);
    }
    QFile::remove(store);
}

void TestDataSafety::unreadableStoreIsKeptAside()
{
    const QString store = SettingsStore::filePath();
    const QDir folder = QFileInfo(store).dir();
    QVERIFY(QDir().mkpath(folder.path()));
    const QByteArray garbage = "{\"project/autoSave\": {\"type\": \"int\", \"value\": 6";
    writeFile(store, garbage);
    const QStringList pattern{QFileInfo(store).fileName() + QStringLiteral(".unreadable-*")};
    for (const QString &old : folder.entryList(pattern))
        QFile::remove(folder.filePath(old));

    QVERIFY(run({}, SIGTERM).contains(ReadyLine));
    const QStringList kept = folder.entryList(pattern);
    QCOMPARE(kept.size(), 1);
    QCOMPARE(readAll(folder.filePath(kept.first())), garbage);
    // A fresh store took its place, readable on the next start, which keeps nothing aside.
    QVERIFY(QJsonDocument::fromJson(readAll(store)).isObject());
    QVERIFY(run({}, SIGTERM).contains(ReadyLine));
    QCOMPARE(folder.entryList(pattern).size(), 1);
    QVERIFY(QJsonDocument::fromJson(readAll(store)).object().contains(QStringLiteral("window/geometry")));
}

VELLACOR_TEST_MAIN(TestDataSafety)
#include "itst_datasafety.moc"
