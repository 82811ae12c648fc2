// The built program started as an operator starts it, on the offscreen platform with the
// test's isolated settings store and a fixture configuration directory: it comes up, runs on
// the chosen hardware, and on SIGTERM leaves through its ordinary exit path, saving its state.

#include "defaultsfile.h"
#include "programrun.h"
#include "settingsstore.h"
#include "testenvironment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>

#include <csignal>
#include <functional>
#include <memory>
#include <sys/stat.h>

class TestProgram : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void starts_data();
    void starts();
    void secondStartRestoresTheWindow_data();
    void secondStartRestoresTheWindow();
    void commandLinePatternGoesIntoTheRememberedProject();
    void quitSignalSavesUnsavedWorkAndQuits();
    void failedStartupOpenLeavesTheFileAlone();
    void projectCalibrationNeverReachesTheStore();
    void secondSignalDuringTheQuitIsIgnored();
    void secondInstanceOnOneProject();
    void configFileChangesWhatTheFirstRunStored();
    void storeReplacedWhileRunning_data();
    void storeReplacedWhileRunning();

private:
    // Starts the program, waits for the line, stops it with SIGTERM; returns its output.
    // beforeSignal runs once the line has come, just before SIGTERM.
    QString runUntil(const QStringList &arguments, const QString &line, int *exitCode,
                     const std::function<void()> &beforeSignal = nullptr);
    // Starts the program and waits for the line, then for the milliseconds more, and kills it
    // with SIGKILL; returns its output.
    QString killAfter(const QStringList &arguments, const QString &line, int milliseconds);
    // Starts the program, logging to the test's "program.log".
    static void startProcess(QProcess &process, const QStringList &arguments);
    QString writePattern(const QString &name);
    // An empty project file, remembered as the last project, with that autosave interval.
    static const QByteArray EmptyProject;
    QString rememberEmptyProject(const QString &name, int autoSave);
    void writeDefaults(const QString &product);
    QString writeConfig(const QString &name, const QString &body);

    QString m_program;
    DefaultsFile m_defaults;
};

void TestProgram::initTestCase()
{
    m_program = TestSupport::programPath();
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

void TestProgram::startProcess(QProcess &process, const QStringList &arguments)
{
    ProgramRun::start(process, arguments,
                      TestEnvironment::instance()->filePath(QStringLiteral("program.log")));
}

QString TestProgram::killAfter(const QStringList &arguments, const QString &line, int milliseconds)
{
    QProcess process;
    startProcess(process, arguments);
    if (!process.waitForStarted(10000))
        return QStringLiteral("could not start %1").arg(m_program);
    QString output = ProgramRun::readUntil(process, line);
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds && process.state() == QProcess::Running) {
        process.waitForReadyRead(50);
        output += QString::fromLocal8Bit(process.readAll());
    }
    process.kill();
    process.waitForFinished(10000);
    return output + QString::fromLocal8Bit(process.readAll());
}

QString TestProgram::writePattern(const QString &name)
{
    const QString path = TestEnvironment::instance()->filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write("<?xml version=\"1.0\"?>\n<pattern><solutionlayer><solutionname>L1</solutionname>"
                   "</solutionlayer><point><solution>L1</solution><x>1</x><y>2</y></point></pattern>\n");
    return QFileInfo(path).absoluteFilePath();
}

const QByteArray TestProgram::EmptyProject(
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE project>\n<project>\n"
    " <positions/>\n <plates/>\n <solutions/>\n <patterns/>\n <calibration/>\n</project>\n");

QString TestProgram::rememberEmptyProject(const QString &name, int autoSave)
{
    const QString project = TestEnvironment::instance()->filePath(name);
    QFile file(project);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(EmptyProject) != EmptyProject.size())
        qFatal("cannot write %s", qPrintable(project));
    std::unique_ptr<QSettings> store(SettingsStore::open());
    store->setValue(QStringLiteral("project/last"), project);
    store->setValue(QStringLiteral("project/autoSave"), autoSave);
    return project;
}

QString TestProgram::runUntil(const QStringList &arguments, const QString &line, int *exitCode,
                              const std::function<void()> &beforeSignal)
{
    QProcess process;
    startProcess(process, arguments);
    if (!process.waitForStarted(10000))
        return QStringLiteral("could not start %1").arg(m_program);
    QString output = ProgramRun::readUntil(process, line);
    // Let the event loop start, then ask the program to quit as a session logout would.
    process.waitForReadyRead(300);
    output += QString::fromLocal8Bit(process.readAll());
    if (beforeSignal)
        beforeSignal();
    *exitCode = ProgramRun::stop(process, SIGTERM, &output);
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

void TestProgram::secondStartRestoresTheWindow_data()
{
    QTest::addColumn<QRect>("saved");
    QTest::addColumn<bool>("maximized");
    // The offscreen screen is 800 x 600: this window was saved on a larger one, far right.
    QTest::newRow("from a larger screen") << QRect(1200, 700, 1400, 950) << false;
    QTest::newRow("maximized") << QRect(30, 40, 700, 500) << true;
}

void TestProgram::secondStartRestoresTheWindow()
{
    QFETCH(QRect, saved);
    QFETCH(bool, maximized);
    int exitCode = -2;
    runUntil({"-no-hardware"}, QStringLiteral("Running with hardware disabled..."), &exitCode);
    QCOMPARE(exitCode, 0);
    {
        std::unique_ptr<QSettings> store(SettingsStore::open());
        store->setValue(QStringLiteral("window/geometry"), saved);
        store->setValue(QStringLiteral("window/maximized"), maximized);
        store->setValue(QStringLiteral("project/last"), QStringLiteral("/nowhere/last.Vellacor"));
    }
    const QString output =
        runUntil({"-no-hardware"}, QStringLiteral("Running with hardware disabled..."), &exitCode);
    QCOMPARE(exitCode, 0);
    std::unique_ptr<QSettings> store(SettingsStore::open());
    const QRect restored = store->value(QStringLiteral("window/geometry")).toRect();
    const QRect screen(0, 0, 800, 600);
    QVERIFY2(screen.contains(restored.topLeft()), qPrintable(output));
    QCOMPARE(store->value(QStringLiteral("window/maximized")).toBool(), maximized);
    if (maximized)
        QCOMPARE(restored, saved); // the size to come back to
    // A remembered project that is not there stays remembered, and no project took its name.
    QCOMPARE(store->value(QStringLiteral("project/last")).toString(),
             QStringLiteral("/nowhere/last.Vellacor"));
}

void TestProgram::commandLinePatternGoesIntoTheRememberedProject()
{
    // The remembered project holds one pattern; the command line names another.
    const QString inProject = writePattern(QStringLiteral("inproject.pattern"));
    const QString given = writePattern(QStringLiteral("given.pattern"));
    const QString project = TestEnvironment::instance()->filePath(QStringLiteral("remembered.Vellacor"));
    {
        QFile file(project);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(
            QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE project>\n<project>\n"
                           " <positions/>\n <plates/>\n <solutions/>\n <patterns>\n"
                           "  <pattern path=\"%1\"/>\n </patterns>\n <calibration/>\n</project>\n")
                .arg(inProject)
                .toUtf8());
    }
    {
        std::unique_ptr<QSettings> store(SettingsStore::open());
        store->setValue(QStringLiteral("project/last"), project);
        store->setValue(QStringLiteral("project/autoSave"), 1);
        store->setValue(QStringLiteral("pattern/allowMultiple"), true);
    }
    // The pattern joins the project and is work like any other: autosave keeps it, so a
    // kill -9 after the save loses nothing.
    QProcess process;
    startProcess(process, {"-no-hardware", given});
    QVERIFY(process.waitForStarted(10000));
    const QString output = ProgramRun::readUntil(process, QStringLiteral("SAVING PROJECT"));
    QVERIFY2(output.contains(QStringLiteral("SAVING PROJECT")), qPrintable(output));
    QByteArray saved;
    for (int i = 0; i < 100 && !saved.contains(given.toUtf8()); ++i) {
        process.waitForFinished(50);
        QFile file(project);
        saved = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    process.kill();
    process.waitForFinished(10000);
    QFile file(project);
    QVERIFY(file.open(QIODevice::ReadOnly));
    saved = file.readAll();
    QVERIFY2(saved.contains(inProject.toUtf8()) && saved.contains(given.toUtf8()), saved.constData());

    // The next start opens the project with both, and nothing asks or fails on the way.
    const QString second =
        killAfter({"-no-hardware"}, QStringLiteral("Running with hardware disabled..."), 300);
    QVERIFY2(!second.contains(QStringLiteral("INVALID PATTERN")) &&
                 !second.contains(QStringLiteral("failed")),
             qPrintable(second));
    QVERIFY(file.seek(0));
    QCOMPARE(file.readAll(), saved);
}

void TestProgram::quitSignalSavesUnsavedWorkAndQuits()
{
    // The remembered project, and a pattern on the command line that makes unsaved work; no
    // autosave. A kill or logout then must neither hang on a question nor lose the work.
    const QString given = writePattern(QStringLiteral("given.pattern"));
    const QString project = rememberEmptyProject(QStringLiteral("remembered.Vellacor"), 0);
    int exitCode = -2;
    const QString output =
        runUntil({"-no-hardware", given}, QStringLiteral("Running with hardware disabled..."), &exitCode);
    QVERIFY2(exitCode == 0, qPrintable(output));
    QFile file(project);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY2(file.readAll().contains(given.toUtf8()), qPrintable(output));
    file.close();

    // The project's folder gone by then: the save fails, is logged, and nothing waits for an
    // answer that nobody gives.
    const QString folder = TestEnvironment::instance()->filePath(QStringLiteral("gone"));
    QVERIFY(QDir().mkpath(folder));
    const QString inFolder = folder + QStringLiteral("/remembered.Vellacor");
    QVERIFY(QFile::copy(project, inFolder));
    {
        std::unique_ptr<QSettings> store(SettingsStore::open());
        store->setValue(QStringLiteral("project/last"), inFolder);
    }
    // Once the pattern has gone into the opened project.
    const QString failed = runUntil({"-no-hardware", given}, QStringLiteral("PROJECT CHANGED"), &exitCode,
                                    [&] { QDir(folder).removeRecursively(); });
    QVERIFY2(exitCode == 0, qPrintable(failed));
    QVERIFY2(failed.contains(QStringLiteral("Saving the project failed")), qPrintable(failed));
}

void TestProgram::failedStartupOpenLeavesTheFileAlone()
{
    // A remembered project cut short (a crash of some other program, a full disk).
    const QString project = TestEnvironment::instance()->filePath(QStringLiteral("cut.Vellacor"));
    const QByteArray cut(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE project>\n<project>\n <positions>\n"
        "  <position name=\"Wash\" coordinate=\"(1000,2000,300)\"/>\n");
    {
        QFile file(project);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(cut);
    }
    {
        std::unique_ptr<QSettings> store(SettingsStore::open());
        store->setValue(QStringLiteral("project/last"), project);
        store->setValue(QStringLiteral("project/autoSave"), 1);
    }
    // Its failure is reported in a box that nobody answers here; the pattern named on the
    // command line is work that the autosave would write, had the path been taken.
    const QString output = killAfter({"-no-hardware", writePattern(QStringLiteral("given.pattern"))},
                                     QStringLiteral("Opening the project"), 2500);
    QVERIFY2(output.contains(QStringLiteral("not well-formed XML")), qPrintable(output));
    QFile file(project);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), cut);
    std::unique_ptr<QSettings> store(SettingsStore::open());
    QCOMPARE(store->value(QStringLiteral("project/last")).toString(), project);
}

void TestProgram::projectCalibrationNeverReachesTheStore()
{
    // A project measured on another substrate.
    const QString project = TestEnvironment::instance()->filePath(QStringLiteral("measured.Vellacor"));
    {
        QFile file(project);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE project>\n<project>\n <positions/>\n"
            " <plates/>\n <solutions/>\n <patterns/>\n"
            " <calibration ul=\"(5000,6000)\" slope=\"(0.001,0,0)\"/>\n</project>\n");
    }
    for (const bool killed : {true, false}) {
        {
            std::unique_ptr<QSettings> store(SettingsStore::open());
            store->setValue(QStringLiteral("project/last"), project);
            store->setValue(QStringLiteral("surface/ul"), QStringLiteral("(100,200)"));
            store->remove(QStringLiteral("surface/slope"));
        }
        const QString line = QStringLiteral("Running with hardware disabled...");
        int exitCode = -2;
        const QString output =
            killed ? killAfter({"-no-hardware"}, line, 1500) : runUntil({"-no-hardware"}, line, &exitCode);
        QVERIFY2(output.contains(line), qPrintable(output));
        std::unique_ptr<QSettings> store(SettingsStore::open());
        // The operator's calibration is the store's still, killed or quit with the project open.
        QCOMPARE(store->value(QStringLiteral("project/last")).toString(), project);
        QCOMPARE(store->value(QStringLiteral("surface/ul")).toString(), QStringLiteral("(100,200)"));
        QVERIFY(!store->contains(QStringLiteral("surface/slope")));
    }
}

void TestProgram::secondSignalDuringTheQuitIsIgnored()
{
    // Unsaved work in the remembered project, no autosave; then SIGTERM, and Ctrl+C after
    // Ctrl+C from an impatient operator, every millisecond until the program has gone.
    const QString given = writePattern(QStringLiteral("given.pattern"));
    for (int run = 0; run < 3; ++run) {
        const QString project = rememberEmptyProject(QStringLiteral("remembered.Vellacor"), 0);
        QProcess process;
        startProcess(process, {"-no-hardware", given});
        QVERIFY(process.waitForStarted(10000));
        QString output = ProgramRun::readUntil(process, QStringLiteral("PROJECT CHANGED"));
        process.waitForReadyRead(300);
        const auto pid = pid_t(process.processId());
        ::kill(pid, SIGTERM);
        QElapsedTimer clock;
        clock.start();
        while (process.state() == QProcess::Running && clock.elapsed() < 20000) {
            ::kill(pid, SIGINT);
            process.waitForFinished(1);
        }
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
        output += QString::fromLocal8Bit(process.readAll());
        QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0, qPrintable(output));
        QFile file(project);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY2(file.readAll().contains(given.toUtf8()), qPrintable(output));
    }
}

void TestProgram::secondInstanceOnOneProject()
{
    const QString project = rememberEmptyProject(QStringLiteral("shared.Vellacor"), 1);
    const QString lock = project + QStringLiteral(".lock");
    QProcess first;
    startProcess(first, {"-no-hardware"});
    QVERIFY(first.waitForStarted(10000));
    ProgramRun::readUntil(first, QStringLiteral("Running with hardware disabled..."));
    for (int i = 0; i < 100 && !QFile::exists(lock); ++i)
        QTest::qWait(50);

    // The second instance, with a pattern to add, finds the project open. Nobody answers its
    // question; a quit signal closes it, and the project file is as it was.
    const QString given = writePattern(QStringLiteral("given.pattern"));
    const QString line = QStringLiteral("The project %1 is open in another Vellacor (process %2")
                             .arg(project)
                             .arg(first.processId());
    int exitCode = -2;
    const QString second = runUntil({"-no-hardware", given}, line, &exitCode, [] { QTest::qWait(1500); });
    QFile file(project);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY2(file.readAll() == EmptyProject, qPrintable(second));
    file.close();
    QVERIFY2(second.contains(line), qPrintable(second));
    QVERIFY2(exitCode == 0, qPrintable(second));
    QVERIFY(QFile::exists(lock) && first.state() == QProcess::Running);

    // Killed, the first instance leaves its lock behind; the next start takes it over without a
    // question and autosaves the pattern into the project.
    first.kill();
    first.waitForFinished(10000);
    QVERIFY(QFile::exists(lock));
    QProcess third;
    startProcess(third, {"-no-hardware", given});
    QVERIFY(third.waitForStarted(10000));
    const QString output = ProgramRun::readUntil(third, QStringLiteral("SAVING PROJECT"));
    ::kill(pid_t(third.processId()), SIGTERM);
    QVERIFY(third.waitForFinished(20000));
    QVERIFY2(!output.contains(QStringLiteral("is open in another Vellacor")), qPrintable(output));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY2(file.readAll().contains(given.toUtf8()), qPrintable(output));
    QVERIFY(!QFile::exists(lock));
}

void TestProgram::configFileChangesWhatTheFirstRunStored()
{
    const QString site = TestEnvironment::instance()->filePath(QStringLiteral("site.json"));
    {
        QFile file(site);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(R"j({"project/autoSave": 7})j");
    }
    const QString line = QStringLiteral("Running with hardware disabled...");
    int exitCode = -2;
    // The first run stores its interval of 60 s; "-config" changes it for a later start, and
    // no longer once the operator has chosen one.
    QVERIFY(runUntil({"-no-hardware"}, line, &exitCode).contains(QStringLiteral("AUTOSAVE INTERVAL: 60")));
    QString output = runUntil({"-no-hardware", "-config", site}, line, &exitCode);
    QVERIFY2(output.contains(QStringLiteral("AUTOSAVE INTERVAL: 7")), qPrintable(output));
    {
        std::unique_ptr<QSettings> store(SettingsStore::open());
        QCOMPARE(store->value(QStringLiteral("project/autoSave")), QVariant(60));
        store->setValue(QStringLiteral("project/autoSave"), 45);
    }
    output = runUntil({"-no-hardware", "-config", site}, line, &exitCode);
    QVERIFY2(output.contains(QStringLiteral("AUTOSAVE INTERVAL: 45")), qPrintable(output));
}

void TestProgram::storeReplacedWhileRunning_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("folder") << "folder";
}

void TestProgram::storeReplacedWhileRunning()
{
    // Once the program runs, its settings store becomes a FIFO (which blocks whoever opens it
    // to read until a writer comes) or a folder. The quit still saves what it can, says that
    // the store was not written, and leaves the replacement alone.
    QFETCH(QString, kind);
    const QString store = SettingsStore::filePath();
    int exitCode = -2;
    const QString output =
        runUntil({"-no-hardware"}, QStringLiteral("Running with hardware disabled..."), &exitCode, [&] {
            // Once start-up's own settings are written: nothing else writes the store before
            // the quit.
            for (int i = 0; i < 100; ++i) {
                QFile file(store);
                if (file.open(QIODevice::ReadOnly) && file.readAll().contains("lumitra/launch"))
                    break;
                QTest::qWait(50);
            }
            QFile::remove(store);
            if (kind == "folder")
                QVERIFY(QDir().mkdir(store));
            else
                QVERIFY(::mkfifo(QFile::encodeName(store).constData(), 0600) == 0);
        });
    const QFileInfo replaced(store);
    const bool intact = kind == "folder" ? replaced.isDir() : !replaced.isFile() && replaced.exists();
    if (kind == "folder")
        QDir().rmdir(store);
    else
        QFile::remove(store);
    QVERIFY2(exitCode == 0, qPrintable(output));
    QVERIFY2(output.contains("Settings store not written: " + store + " is not a regular file"),
             qPrintable(output));
    QVERIFY(intact);
}

VELLACOR_TEST_MAIN(TestProgram)
#include "itst_program.moc"
