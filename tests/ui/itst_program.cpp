// The built program started as an operator starts it, on the offscreen platform with the
// test's isolated settings store and a fixture configuration directory: it comes up, runs on
// the chosen hardware, and on SIGTERM leaves through its ordinary exit path, saving its state.

#include "defaultsfile.h"
#include "settingsstore.h"
#include "testenvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>

#include <csignal>
#include <memory>

class TestProgram : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void starts_data();
    void starts();
    void secondStartRestoresTheWindow();

private:
    // Starts the program, waits for the line, stops it with SIGTERM; returns its output.
    QString runUntil(const QStringList &arguments, const QString &line, int *exitCode);
    void writeDefaults(const QString &product);
    QString writeConfig(const QString &name, const QString &body);

    QString m_program;
    DefaultsFile m_defaults;
};

void TestProgram::initTestCase()
{
    const QString fromEnvironment = qEnvironmentVariable("VELLACOR_EXECUTABLE");
    m_program =
        fromEnvironment.isEmpty()
            ? QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../src/app/vellacor"))
            : fromEnvironment;
    QVERIFY2(QFileInfo(m_program).isExecutable(),
             qPrintable(QStringLiteral("build the vellacor target first: %1").arg(m_program)));
    QVERIFY(m_defaults.read());
}

void TestProgram::init()
{
    // An empty settings store for every start.
    TestEnvironment::instance()->resetConfig();
    TestEnvironment::instance()->settings()->sync();
}

void TestProgram::cleanup()
{
    writeDefaults(QString());
}

void TestProgram::writeDefaults(const QString &product)
{
    // The fixture decides the "product" of defaults.xml, whatever the shipped file holds.
    QVERIFY(m_defaults.write(product));
}

QString TestProgram::writeConfig(const QString &name, const QString &body)
{
    const QString path = TestEnvironment::instance()->filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QStringLiteral("<?xml version=\"1.0\"?>\n<config>%1</config>\n").arg(body).toUtf8());
    return path;
}

QString TestProgram::runUntil(const QStringList &arguments, const QString &line, int *exitCode)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("VELLACOR_LOG_FILE"),
                       TestEnvironment::instance()->filePath(QStringLiteral("program.log")));
    environment.insert(QStringLiteral("VELLACOR_CONFIG"), TestEnvironment::instance()->configDirectory());
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(m_program, arguments);
    if (!process.waitForStarted(10000))
        return QStringLiteral("could not start %1").arg(m_program);

    // Out of process there is no clock to drive: wait for the program's own line.
    QString output;
    for (int i = 0; i < 300 && !output.contains(line); ++i) {
        process.waitForReadyRead(100);
        output += QString::fromLocal8Bit(process.readAll());
        if (process.state() == QProcess::NotRunning)
            break;
    }
    // Let the event loop start, then ask the program to quit as a session logout would.
    process.waitForReadyRead(300);
    output += QString::fromLocal8Bit(process.readAll());
    ::kill(pid_t(process.processId()), SIGTERM);
    if (!process.waitForFinished(20000))
        process.kill();
    output += QString::fromLocal8Bit(process.readAll());
    *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return output;
}

void TestProgram::starts_data()
{
    QTest::addColumn<QString>("defaultsProduct");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("product");
    QTest::newRow("-no-hardware") << "" << QStringList{"-no-hardware"} << "Running with hardware disabled..."
                                  << "";
    QTest::newRow("Virtual from defaults.xml")
        << "Virtual" << QStringList() << "Initializing Robot: \"Virtual\" ..."
        << "";
    QTest::newRow("-robot Virtual") << "" << QStringList{"-robot", "Virtual"}
                                    << "Initializing Robot: \"Virtual\" ..."
                                    << "Virtual";
    // Both files merge, the later one winning: its "product" drives the robot.
    QTest::newRow("-config twice") << "" << QStringList{"-config", "first.xml", "-config", "second.xml"}
                                   << "Initializing Robot: \"Virtual\" ..."
                                   << "";
}

void TestProgram::starts()
{
    QFETCH(QString, defaultsProduct);
    QFETCH(QStringList, arguments);
    QFETCH(QString, line);
    QFETCH(QString, product);
    writeDefaults(defaultsProduct);
    const QString first =
        writeConfig(QStringLiteral("first.xml"), QStringLiteral("<product>No Such Robot</product>"));
    const QString second =
        writeConfig(QStringLiteral("second.xml"), QStringLiteral("<product>Virtual</product>"));
    arguments.replaceInStrings(QStringLiteral("first.xml"), first);
    arguments.replaceInStrings(QStringLiteral("second.xml"), second);

    int exitCode = -2;
    const QString output = runUntil(arguments, line, &exitCode);
    QVERIFY2(output.contains(line), qPrintable(output));
    QVERIFY2(!output.contains(QStringLiteral("Can't connect to hardware")), qPrintable(output));
    QVERIFY2(output.contains(QStringLiteral("closing the main window")), qPrintable(output));
    QCOMPARE(exitCode, 0);

    std::unique_ptr<QSettings> store(SettingsStore::open());
    QVERIFY(store->contains(QStringLiteral("window/state")));
    QVERIFY(store->value(QStringLiteral("window/geometry")).toRect().isValid());
    QVERIFY(store->contains(QStringLiteral("project/last")));
    QCOMPARE(store->value(QStringLiteral("product")).toString(), product);
}

void TestProgram::secondStartRestoresTheWindow()
{
    int exitCode = -2;
    runUntil({"-no-hardware"}, QStringLiteral("Running with hardware disabled..."), &exitCode);
    QCOMPARE(exitCode, 0);
    {
        std::unique_ptr<QSettings> store(SettingsStore::open());
        // Larger than the least size the docks need.
        store->setValue(QStringLiteral("window/geometry"), QRect(30, 40, 1400, 950));
        store->setValue(QStringLiteral("project/last"), QStringLiteral("/nowhere/last.Vellacor"));
    }
    runUntil({"-no-hardware"}, QStringLiteral("Running with hardware disabled..."), &exitCode);
    QCOMPARE(exitCode, 0);
    std::unique_ptr<QSettings> store(SettingsStore::open());
    QCOMPARE(store->value(QStringLiteral("window/geometry")).toRect(), QRect(30, 40, 1400, 950));
    QCOMPARE(store->value(QStringLiteral("project/last")).toString(),
             QStringLiteral("/nowhere/last.Vellacor"));
}

VELLACOR_TEST_MAIN(TestProgram)
#include "itst_program.moc"
