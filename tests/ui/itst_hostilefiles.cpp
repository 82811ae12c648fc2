// The built program given hostile XML files by every way one reaches a reader: a pattern or a
// project on the command line, -config, the shipped "defaults.xml" and the robot model's file,
// the pattern that the remembered project names, and a remote "open". Each file is nested
// 40,000 deep (which crashed QDom) or declares an entity, in UTF-16 or UTF-7, where a scan of the
// bytes saw no markup. The program must come up, say why it refused the file, keep answering,
// and quit cleanly on SIGTERM.

#include "hostilexml.h"
#include "programrun.h"
#include "settingsstore.h"
#include "testenvironment.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTcpSocket>

#include <csignal>
#include <memory>

namespace {
// Marks the program as up when it was started with -no-hardware; the robot model case waits for
// another line.
const QString Ready = QStringLiteral("Running with hardware disabled...");

QString filePath(const QString &name)
{
    return TestEnvironment::instance()->filePath(name);
}

// Failure ends the process through qFatal, since QVERIFY returns without a value and cannot be
// used in a function that returns one. The file is closed, and so flushed, by the time the caller
// has the path, which is absolute and holds whatever the program's working directory is.
QString writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    file.write(bytes);
    return QFileInfo(path).absoluteFilePath();
}

// The first hostile document of the kind for the root element, in the encoding.
QByteArray hostile(const QString &root, const QString &kind, const QString &encoding)
{
    // The kind must equal a case name exactly; a misspelt one in a data row aborts the run instead
    // of testing nothing.
    for (const HostileXml::Case &c : HostileXml::cases(root)) {
        if (c.name == kind)
            return HostileXml::encode(c.document, encoding);
    }
    qFatal("no hostile document %s", qPrintable(kind));
    return QByteArray();
}
} // namespace

// Two data-driven tests, one for files met at start-up and one for a file named over the socket.
// Each data row starts a program process of its own, so a crash in one cannot affect the next.
class TestHostileFiles : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void survivesAtStart_data();
    void survivesAtStart();
    void survivesRemoteOpen_data();
    void survivesRemoteOpen();
};

// When this check fails, Qt Test runs none of the test functions, so a missing program gives one
// clear message instead of a failure for each row.
void TestHostileFiles::initTestCase()
{
    const QString program = TestSupport::programPath();
    QVERIFY2(QFileInfo(program).isExecutable(),
             qPrintable(QStringLiteral("build the vellacor target first: %1").arg(program)));
}

// Runs before each data row. The program is a separate process that sees only what is on disk,
// hence the sync() after the reset.
void TestHostileFiles::init()
{
    TestEnvironment::instance()->resetConfig();
    TestEnvironment::instance()->settings()->sync();
}

// "way" selects the branch in survivesAtStart(), "kind" and "encoding" select the document, and
// "reason" is the text the program's output must contain.
void TestHostileFiles::survivesAtStart_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<QString>("reason");
    // The first two strings are looked up among the HostileXml case names; the other two are parts
    // of the program's messages and must follow its wording.
    const QString deep = QStringLiteral("40,000 deep");
    const QString entity = QStringLiteral("entity after a ] in a comment");
    const QString nested = QStringLiteral("nested more than 256 deep");
    const QString entities = QStringLiteral("declares entities");
    QTest::newRow("pattern argument, UTF-16LE") << "pattern" << deep << "UTF-16LE BOM" << nested;
    QTest::newRow("-pattern, UTF-7") << "-pattern" << deep << "UTF-7" << nested;
    QTest::newRow("project argument, UTF-16BE") << "project" << deep << "UTF-16BE" << nested;
    QTest::newRow("project argument, entity, UTF-7") << "project" << entity << "UTF-7" << entities;
    QTest::newRow("-config, UTF-7") << "-config" << deep << "UTF-7" << nested;
    QTest::newRow("-config, entity, UTF-16LE") << "-config" << entity << "UTF-16LE" << entities;
    QTest::newRow("defaults.xml, UTF-16LE") << "defaults" << deep << "UTF-16LE" << nested;
    QTest::newRow("robot model file, UTF-7") << "model" << deep << "UTF-7" << nested;
    QTest::newRow("remembered project's pattern, UTF-16LE")
        << "remembered" << deep << "UTF-16LE BOM" << nested;
}

void TestHostileFiles::survivesAtStart()
{
    QFETCH(QString, way);
    QFETCH(QString, kind);
    QFETCH(QString, encoding);
    QFETCH(QString, reason);
    QStringList arguments{QStringLiteral("-no-hardware")};
    const QString configDirectory = TestEnvironment::instance()->configDirectory();
    // A shipped file replaced for this start, and put back after it.
    QString replaced;
    // Stays empty when there was no such file; the clean-up then removes the replacement instead
    // of writing anything back.
    QByteArray original;
    // The old content has to be read first, because writeFile() truncates the file.
    const auto replace = [&](const QString &name, const QByteArray &bytes) {
        replaced = configDirectory + QLatin1Char('/') + name;
        QFile file(replaced);
        if (file.open(QIODevice::ReadOnly))
            original = file.readAll();
        writeFile(replaced, bytes);
    };
    // A way that begins with a dash is itself the switch: "-pattern" gives the arguments
    // -no-hardware, -pattern and the path. Plain "pattern" and "project" pass the path alone.
    if (way == QLatin1String("pattern")) {
        arguments << writeFile(filePath(QStringLiteral("hostile.pattern")),
                               hostile("pattern", kind, encoding));
    } else if (way == QLatin1String("-pattern")) {
        arguments << way
                  << writeFile(filePath(QStringLiteral("hostile.pattern")),
                               hostile("pattern", kind, encoding));
    } else if (way == QLatin1String("project")) {
        arguments << writeFile(filePath(QStringLiteral("hostile.Vellacor")),
                               hostile("project", kind, encoding));
    } else if (way == QLatin1String("-config")) {
        arguments << way
                  << writeFile(filePath(QStringLiteral("hostile.xml")), hostile("config", kind, encoding));
    } else if (way == QLatin1String("defaults")) {
        replace(QStringLiteral("defaults.xml"), hostile("config", kind, encoding));
    } else if (way == QLatin1String("model")) {
        // The model's file has the same root element as a configuration file, so it gets the
        // "config" document.
        replace(QStringLiteral("Virtual.xml"), hostile("config", kind, encoding));
        // Assigned, not appended: this drops -no-hardware, so that the program goes on to set up
        // the robot named here.
        arguments = QStringList{QStringLiteral("-robot"), QStringLiteral("Virtual")};
    } else if (way == QLatin1String("remembered")) {
        // The pattern is written first because the project text embeds its path. The project
        // itself is well formed; only the pattern it refers to is hostile.
        const QString pattern =
            writeFile(filePath(QStringLiteral("remembered.pattern")), hostile("pattern", kind, encoding));
        const QString project = writeFile(
            filePath(QStringLiteral("remembered.Vellacor")),
            QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE project>\n<project>\n"
                           " <positions/>\n <plates/>\n <solutions/>\n <patterns>\n"
                           "  <pattern path=\"%1\"/>\n </patterns>\n <calibration/>\n</project>\n")
                .arg(pattern)
                .toUtf8());
        // The store object is destroyed at the end of this branch, which writes its pending
        // changes to disk before the program starts. No argument names the project, so this key is
        // the only way to it.
        std::unique_ptr<QSettings> store(SettingsStore::open());
        store->setValue(QStringLiteral("project/last"), project);
    }
    // Without -no-hardware the usual line is not the one to wait for, so the model case takes the
    // start of robot set-up as its sign.
    const QString ready =
        way == QLatin1String("model") ? QStringLiteral("Initializing Robot: \"Virtual\" ...") : Ready;

    QProcess process;
    ProgramRun::start(process, arguments, filePath(QStringLiteral("program.log")));
    QVERIFY(process.waitForStarted(10000));
    QString output = ProgramRun::readUntil(process, ready);
    // Still there a moment after start-up, when a crash would have come.
    process.waitForFinished(1000);
    // The output string is passed along, and the checks on it wait until the program has ended.
    const int exitCode = ProgramRun::stop(process, SIGTERM, &output);
    // The shipped file is put back before the checks on the output, since a failing QVERIFY2
    // leaves the function and the hostile file would then stay for later rows.
    if (!replaced.isEmpty()) {
        if (original.isEmpty())
            QFile::remove(replaced);
        else
            writeFile(replaced, original);
    }
    // Three separate findings: the program came up, it named the reason for the refusal, and it
    // ended with code 0. Only the last 2000 characters are shown, to keep a failure message
    // readable.
    QVERIFY2(output.contains(ready), qPrintable(output.right(2000)));
    QVERIFY2(output.contains(reason), qPrintable(output.right(2000)));
    QVERIFY2(exitCode == 0, qPrintable(output.right(2000)));
}

// No "way" column here: the document is a pattern in each row, and the open request carries its
// path.
void TestHostileFiles::survivesRemoteOpen_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<QString>("reason");
    QTest::newRow("40,000 deep, UTF-16LE") << "40,000 deep"
                                           << "UTF-16LE"
                                           << "nested more than 256 deep";
    QTest::newRow("40,000 deep, UTF-7") << "40,000 deep"
                                        << "UTF-7"
                                        << "nested more than 256 deep";
    QTest::newRow("entity, UTF-7") << "internal entity"
                                   << "UTF-7"
                                   << "declares entities";
}

void TestHostileFiles::survivesRemoteOpen()
{
    // Over a real connection: the refusal comes back in the reply, and the next message is
    // answered as ever.
    QFETCH(QString, kind);
    QFETCH(QString, encoding);
    QFETCH(QString, reason);
    const QString path =
        writeFile(filePath(QStringLiteral("remote.pattern")), hostile("pattern", kind, encoding));
    QProcess process;
    ProgramRun::start(process, {QStringLiteral("-no-hardware")}, filePath(QStringLiteral("program.log")));
    QVERIFY(process.waitForStarted(10000));
    QString output = ProgramRun::readUntil(process, Ready);
    // The port is taken from the program's own output and not assumed: "Remote server listening on
    // X port 4711" captures 4711. The line has to be in what readUntil() returned, or the test
    // stops here.
    const QRegularExpressionMatch port =
        QRegularExpression(QStringLiteral("Remote server listening on \\S+ port (\\d+)")).match(output);
    QVERIFY2(port.hasMatch(), qPrintable(output.right(2000)));

    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port.captured(1).toUInt()));
    QVERIFY(socket.waitForConnected(5000));
    // Sends one message and parses the gathered bytes after each wait. A reply split as {"open":
    // and "refused"} fails the first parse and succeeds on the second. A silent 50 ms is no
    // failure while the connection stands, so with nothing arriving the loop gives up after about
    // 10 s (200 waits). A closed connection or no complete reply yields an empty object.
    const auto ask = [&](const QJsonObject &message) {
        socket.write(QJsonDocument(message).toJson(QJsonDocument::Compact));
        QByteArray reply;
        QJsonParseError error{};
        for (int i = 0; i < 200; ++i) {
            if (!socket.waitForReadyRead(50) && socket.state() != QAbstractSocket::ConnectedState)
                break;
            reply += socket.readAll();
            const QJsonDocument document = QJsonDocument::fromJson(reply.trimmed(), &error);
            if (error.error == QJsonParseError::NoError)
                return document.object();
        }
        return QJsonObject();
    };
    const QJsonObject opened = ask({{QStringLiteral("open"), path}});
    // An empty object from ask() fails here too, because its missing "open" value reads as an
    // empty string.
    QVERIFY2(opened.value(QStringLiteral("open")).toString().startsWith(QStringLiteral("refused: ")) &&
                 opened.value(QStringLiteral("open")).toString().contains(reason),
             QJsonDocument(opened).toJson().constData());
    // Any non-empty object will do: the point is that the server still answers after the refusal,
    // not which position it gives.
    const QJsonObject position = ask({{QStringLiteral("query"), QStringLiteral("pos")}});
    QVERIFY2(!position.isEmpty(), qPrintable(output.right(2000)));
    socket.disconnectFromHost();
    // An exit code of 0 shows that the program was still running normally and left through its
    // ordinary exit.
    QCOMPARE(ProgramRun::stop(process, SIGTERM, &output), 0);
}

VELLACOR_TEST_MAIN(TestHostileFiles)
#include "itst_hostilefiles.moc"
