// The program's start-up run in-process: options, the hardware loop with its dialogs (answered
// by the modal watchdog), set-up mode, "-config" merging, an exception escaping the event
// loop, and the window state saved at exit and restored at the next start.

#include "applicationsession.h"
#include "config.h"
#include "defaultsfile.h"
#include "dispensercalibration.h"
#include "emulatedbus.h"
#include "hardware.h"
#include "hardwaredialog.h"
#include "logger.h"
#include "mainwindow.h"
#include "modalwatchdog.h"
#include "pattern.h"
#include "project.h"
#include "remotecontrol.h"
#include "robot.h"
#include "serviceobjects.h"
#include "startup.h"
#include "testenvironment.h"
#include "windowplacement.h"

#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QToolBar>

#include <memory>
#include <stdexcept>

// Drives ApplicationSession through whole program starts and checks what they leave in the window,
// the settings store, the log and the Hardware and Project singletons. The usual path is: put
// values into the config or settings, register the expected dialogs, turn an argument list into
// StartupOptions with applyStartupArguments(), then construct a session and call start(). Tests of
// the way out go on to exec() and saveState(). Expectations have to be registered before start(),
// because the hardware dialogs are modal and come up inside it. Config, settings store, log
// capture and watchdog are shared by the tests and renewed in init().
Q_DECLARE_METATYPE(QMargins)

namespace {
// The title under which the watchdog knows the hardware dialog; the data rows spell the same word
// out in their "Hardware:..." entries.
const QString Hardware_ = QStringLiteral("Hardware");

// "Title:answer" -> an expectation: "cancel" rejects, "ok" accepts, anything else is the
// entry to choose in the hardware dialog.
void expectDialogs(ModalWatchdog &watchdog, const QStringList &dialogs)
{
    for (const QString &entry : dialogs) {
        // Split at the first colon: "Hardware:(no robot)" gives the title "Hardware" and the
        // answer "(no robot)". Further colons would stay in the answer, since the second section()
        // call has no end.
        const QString title = entry.section(QLatin1Char(':'), 0, 0);
        const QString answer = entry.section(QLatin1Char(':'), 1);
        // "cancel" and "ok" are reserved words here, so a hardware entry with one of these names
        // could not be chosen through this helper.
        if (answer == QLatin1String("cancel"))
            watchdog.expect(title, ModalWatchdog::reject());
        else if (answer == QLatin1String("ok"))
            watchdog.expect(title, ModalWatchdog::accept());
        else
            watchdog.expect(title, [answer](QWidget *dialog) {
                // Runs later, when the dialog is up, which is why the answer is captured by value.
                // A failing QVERIFY leaves just this lambda: the test is marked as failed and
                // accept() is not reached.
                auto *hardware = qobject_cast<HardwareDialog *>(dialog);
                QVERIFY(hardware);
                QVERIFY(hardware->selectEntry(answer));
                hardware->accept();
            });
    }
}
} // namespace

// Qt Test calls the private slots as tests and feeds a slot from its "_data" partner, one call per
// row. init() and cleanup() run around each of these calls, so rows do not inherit settings or
// expectations from one another.
class TestStartup : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void hardwareStart_data();
    void hardwareStart();
    void setupMode();
    void configGivenTwice();
    void exceptionEscapingTheLoop_data();
    void exceptionEscapingTheLoop();
    void quitSavesStateAndNextStartRestoresIt();
    void firstStartTakesTheScreen();
    void projectPath();
    void fontSize();
    void pluginFolderIsAdded();
    void restoredWindowStaysOnScreen_data();
    void restoredWindowStaysOnScreen();
    void commandLineFiles_data();
    void commandLineFiles();
    void remoteControlAndCameraProgram();

private:
    void writeDefaults(const QString &product);
    // Read once in initTestCase() and written back through writeDefaults() before and after each
    // test.
    DefaultsFile m_defaults;
    std::unique_ptr<Logger> m_logger;
    // Active in every test: a dialog nobody expected fails the test instead of hanging it.
    std::unique_ptr<ModalWatchdog> m_watchdog;
};

// Process-wide preparations, made once: log capture and the emulated bus are in place before a
// session can log or look for hardware.
void TestStartup::initTestCase()
{
    LogCapture::install();
    EmulatedBus::install();
    QVERIFY(m_defaults.read());
}

void TestStartup::init()
{
    // The defaults file is written before the config is reset, so that the config starts from the
    // product just written. hardwareStart() repeats the two steps in the same order.
    writeDefaults(QString());
    TestEnvironment::instance()->resetConfig();
    LogCapture::clear();
    m_logger = std::make_unique<Logger>();
    m_watchdog = std::make_unique<ModalWatchdog>();
}

void TestStartup::cleanup()
{
    // Copied out first, because the watchdog that holds the list is destroyed on the next line.
    const QStringList unexpected = m_watchdog->unexpected();
    m_watchdog.reset();
    m_logger.reset();
    writeDefaults(QString());
    // Also covers a test that failed between setting the variable and removing it; otherwise later
    // starts would open that path.
    qunsetenv("VELLACOR_PROJECT_FILE");
    // Checked last: a failing QVERIFY2 returns at once, and by now everything has been put back
    // for the next test.
    QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected.join(", ")));
}

// The fixture's defaults.xml, with a "product" when one is given.
void TestStartup::writeDefaults(const QString &product)
{
    // The fixture decides the "product" of defaults.xml, whatever the shipped file holds.
    QVERIFY(m_defaults.write(product));
}

void TestStartup::hardwareStart_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("defaultsProduct");
    // Put into the config before the start; an empty string means that the key is not set at all.
    QTest::addColumn<QString>("storedProduct");
    // Held as a plain int and turned back into Qt::KeyboardModifiers inside the modifier query.
    QTest::addColumn<int>("modifiers");
    // Entries in the "Title:answer" form of expectDialogs(). The list is exact: a dialog too many
    // and a dialog too few both fail the row.
    QTest::addColumn<QStringList>("dialogs");
    // Object name of the robot held after the start. Empty means no robot, and then also a
    // disabled tool bar and hardware mode 0.
    QTest::addColumn<QString>("robot");
    QTest::addColumn<QVariant>("productAfter"); // in the settings store; invalid: absent
    QTest::addColumn<QString>("logged");

    const QStringList none;
    // An invalid QVariant is what QSettings::value() returns for a key that is not there.
    const QVariant absent;
    const QString notFound = QStringLiteral("Vellacor:ok");
    // The product is empty here too, yet no dialog is expected: the option rules out the question.
    QTest::newRow("-no-hardware") << QStringList{"-no-hardware"} << ""
                                  << "" << 0 << none << "" << absent << "Running with hardware disabled...";
    // A robot named by option ends up in the settings store, unlike the product from defaults.xml
    // in the next row, which is used without being copied there.
    QTest::newRow("-robot Virtual") << QStringList{"-robot", "Virtual"} << ""
                                    << "" << 0 << none << "Virtual" << QVariant("Virtual")
                                    << "Initializing hardware...";
    QTest::newRow("Virtual from defaults.xml")
        << none << "Virtual"
        << "" << 0 << none << "Virtual" << absent << "Initializing hardware...";
    QTest::newRow("empty product, dialog Virtual") << none << ""
                                                   << "" << 0 << QStringList{"Hardware:Virtual"} << "Virtual"
                                                   << QVariant("Virtual") << "Initializing hardware...";
    // Cancel stores nothing, whereas the choice of an entry in the row before is remembered.
    QTest::newRow("empty product, dialog cancelled")
        << none << ""
        << "" << 0 << QStringList{"Hardware:cancel"} << "" << absent << "Running without hardware.";
    // An explicit "(no robot)" runs without a robot at once, like Cancel; no loop of dialogs.
    QTest::newRow("empty product, no robot chosen") << none << ""
                                                    << "" << 0 << QStringList{"Hardware:(no robot)"} << ""
                                                    << QVariant(QString()) << "Running without hardware.";
    // The stored "Virtual" would start without a question. Shift alone brings up the dialog all
    // the same, and cancelling it leaves the stored product as it was.
    QTest::newRow("shift held, cancelled")
        << none << ""
        << "Virtual" << int(Qt::ShiftModifier) << QStringList{"Hardware:cancel"} << "" << QVariant("Virtual")
        << "Running without hardware.";
    // Shift counts just when held alone. Together with Ctrl it belongs to the set-up dialog, which
    // needs "-setup" as well, so this start runs straight through.
    QTest::newRow("ctrl+shift does not ask")
        << none << ""
        << "Virtual" << int(Qt::ShiftModifier | Qt::ControlModifier) << none << "Virtual"
        << QVariant("Virtual") << "Initializing hardware...";
    // Two dialogs in one start: the message box for the unknown robot, then the choice. The log
    // line looked for belongs to the failed first attempt.
    QTest::newRow("failure, then a choice")
        << none << ""
        << "No Such Robot" << 0 << QStringList{notFound, "Hardware:Virtual"} << "Virtual"
        << QVariant("Virtual") << "Initializing Robot: \"No Such Robot\" ...";
    // The failed choice is removed, not overwritten: defaults.xml's "product" shows again.
    QTest::newRow("failure keeps the defaults' product")
        << none << "Virtual"
        << "No Such Robot" << 0 << QStringList{notFound, "Hardware:cancel"} << "" << absent
        << "Running without hardware.";
}

// One complete run per row: prepare the stores, start, compare, quit through the window, save,
// destroy. Store and config are compared separately, because the config also shows values from
// defaults.xml that the store does not hold.
void TestStartup::hardwareStart()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, defaultsProduct);
    QFETCH(QString, storedProduct);
    QFETCH(int, modifiers);
    QFETCH(QStringList, dialogs);
    QFETCH(QString, robot);
    QFETCH(QVariant, productAfter);
    QFETCH(QString, logged);

    writeDefaults(defaultsProduct);
    // init() has already reset the config, but with an empty product in defaults.xml. The second
    // reset is needed for the row's own product to count.
    Config *config = TestEnvironment::instance()->resetConfig();
    QSettings *settings = TestEnvironment::instance()->settings();
    if (!storedProduct.isEmpty())
        config->setValue(QStringLiteral("product"), storedProduct);

    ModalWatchdog &watchdog = *m_watchdog;
    expectDialogs(watchdog, dialogs);
    // The first element stands for the program name, as in argv. The options are applied after the
    // stored product is set, so "-robot" has the last word.
    const StartupOptions options = applyStartupArguments(QStringList{"vellacor"} + arguments, *config);
    {
        // The inner block ends the session before the singletons are checked at the bottom.
        ApplicationSession session(settings, options);
        // Replaces the real keyboard state, so that a key held while the tests run has no
        // influence.
        session.setModifierQuery([modifiers] { return Qt::KeyboardModifiers(modifiers); });
        session.start();

        // unexpected() lists dialogs without an expectation, pending() expectations without a
        // dialog. Both empty means that exactly the row's dialogs came up.
        QVERIFY2(watchdog.unexpected().isEmpty(), qPrintable(watchdog.unexpected().join(", ")));
        QVERIFY2(watchdog.pending().isEmpty(), qPrintable(watchdog.pending().join(", ")));
        if (dialogs.contains(QStringLiteral("Vellacor:ok")))
            QVERIFY(watchdog.messageTexts().contains(QStringLiteral("Hardware not found.")));
        QVERIFY2(LogCapture::contains(logged), qPrintable(LogCapture::messages().join("\n")));

        MainWindow *window = session.mainWindow();
        QVERIFY(window && window->isVisible());
        Robot *held = Hardware::instance()->robot();
        // No robot is mapped to an empty string, so that rows without a robot can be compared in
        // the same way.
        QCOMPARE(held ? held->objectName() : QString(), robot);
        QCOMPARE(window->toolBar()->isEnabled(), !robot.isEmpty());
        QCOMPARE(session.hardwareMode(), robot.isEmpty() ? 0 : 3);
        // Asks the store itself, not the config. After the failure with "Virtual" in defaults.xml
        // the store has no product, while the config comparison below still yields "Virtual".
        QCOMPARE(settings->value(QStringLiteral("product")), productAfter);
        if (!defaultsProduct.isEmpty())
            QCOMPARE(config->value(QStringLiteral("product")).toString(), defaultsProduct);

        // Driven through the window's own Quit.
        const int code = session.exec([window] {
            // exec() runs the function it is given in place of the event loop, so no real loop
            // turns here and the 0 returned below becomes the exit code.
            window->findChild<QAction *>(QStringLiteral("quit"))->trigger();
            return 0;
        });
        QCOMPARE(code, 0);
        // Has to come while the session, and with it the window, still exists.
        session.saveState();
    }
    // The session's destructor takes Hardware and Project down with it. A leftover instance would
    // leak into the next row.
    QVERIFY(!Hardware::instance());
    QVERIFY(!Project::instance());
}

void TestStartup::setupMode()
{
    Config *config = TestEnvironment::instance()->config();
    const StartupOptions options =
        applyStartupArguments({"vellacor", "-setup", "-robot", "Virtual"}, *config);
    QVERIFY(options.setupMode);

    QStringList shownFor;
    // Each call is a program start of its own: the session is destroyed when the lambda returns.
    // The names outlive it, since the list is captured by reference.
    auto run = [&](Qt::KeyboardModifiers modifiers) {
        ApplicationSession session(TestEnvironment::instance()->settings(), options);
        session.setModifierQuery([modifiers] { return modifiers; });
        session.setSetupDialog([&](Robot *robot, QWidget *window) {
            // The main window already exists when the set-up dialog is asked for, and so does the
            // Hardware object, which is dereferenced below.
            QVERIFY(window);
            // A probe of its own, never the robot the hardware will hold.
            QVERIFY(robot != Hardware::instance()->robot());
            shownFor << robot->objectName();
        });
        session.start();
        // Set-up does not replace the normal start: afterwards the hardware holds a robot.
        QVERIFY(Hardware::instance()->robot());
    };
    LogCapture::clear();
    run(Qt::NoModifier);
    // Without the keys the set-up step is still logged; just the dialog stays away.
    QVERIFY(LogCapture::contains(QStringLiteral("Setup Robot: \"Virtual\" ...")));
    QVERIFY(shownFor.isEmpty());
    run(Qt::ControlModifier | Qt::ShiftModifier);
    // One entry after two runs: it comes from the second, and the dialog was shown once.
    QCOMPARE(shownFor, QStringList{QStringLiteral("Virtual")});

    // Unscripted, it is the robot motor set-up dialog that comes up.
    ModalWatchdog &watchdog = *m_watchdog;
    watchdog.expect(QStringLiteral("Robot Motor Setup"), ModalWatchdog::reject());
    {
        ApplicationSession session(TestEnvironment::instance()->settings(), options);
        session.setModifierQuery([] { return Qt::ControlModifier | Qt::ShiftModifier; });
        session.start();
    }
    // The list covers the whole test since init(), so it also shows that the two scripted runs
    // raised no dialog of their own.
    QCOMPARE(watchdog.answered(), QStringList{QStringLiteral("Robot Motor Setup")});
    QVERIFY(watchdog.unexpected().isEmpty());

    // "1" switches set-up mode on, while "0" and an unset variable both leave it off: the value
    // counts, not the mere presence.
    qputenv("VELLACOR_SETUP", "1");
    QVERIFY(ApplicationSession::setupModeFromEnvironment());
    qputenv("VELLACOR_SETUP", "0");
    QVERIFY(!ApplicationSession::setupModeFromEnvironment());
    qunsetenv("VELLACOR_SETUP");
    QVERIFY(!ApplicationSession::setupModeFromEnvironment());
}

// Two "-config" options are merged key by key, and the later file wins where both have a key.
void TestStartup::configGivenTwice()
{
    // Wraps the body in a config root element, writes it to the test's folder and returns the full
    // path for the command line.
    auto write = [](const QString &name, const QString &body) {
        const QString path = TestEnvironment::instance()->filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(QStringLiteral("<?xml version=\"1.0\"?>\n<config>%1</config>\n").arg(body).toUtf8());
        return path;
    };
    // "shared" is in both files and must end as "second". "onlyFirst" is in this one alone and
    // must survive the second file.
    const QString first =
        write(QStringLiteral("first.xml"), QStringLiteral("<shared>first</shared><onlyFirst>1</onlyFirst>"));
    const QString second = write(QStringLiteral("second.xml"),
                                 QStringLiteral("<shared>second</shared><product>Virtual</product>"));
    Config *config = TestEnvironment::instance()->config();
    const StartupOptions options =
        applyStartupArguments({"vellacor", "-config", first, "-config", second}, *config);
    QCOMPARE(config->value(QStringLiteral("shared")).toString(), QStringLiteral("second"));
    QCOMPARE(config->value(QStringLiteral("onlyFirst")).toString(), QStringLiteral("1"));

    // No "-robot" and no expected dialog: the product from the second file has to be enough to
    // start the hardware, or the watchdog reports the question in cleanup().
    ApplicationSession session(TestEnvironment::instance()->settings(), options);
    session.start();
    QVERIFY(Hardware::instance()->robot());
    QCOMPARE(Hardware::instance()->robot()->objectName(), QStringLiteral("Virtual"));
}

void TestStartup::exceptionEscapingTheLoop_data()
{
    // Selects what is thrown: 0 a std::runtime_error, 1 the robot's OutsidePlaten, 2 a plain int
    // that matches no known type.
    QTest::addColumn<int>("kind");
    // True throws from a timer while QApplication::exec() runs, false directly from the function
    // handed to the session's exec().
    QTest::addColumn<bool>("throughQt");
    QTest::addColumn<QString>("text");
    QTest::newRow("std exception") << 0 << false << "boom";
    QTest::newRow("std exception from a timer in the event loop") << 0 << true << "boom";
    QTest::newRow("robot exception from a timer in the event loop")
        << 1 << true << "The robot was asked to move outside the platen.";
    QTest::newRow("anything else") << 2 << false << "Unknown exception.";
}

// exec() has to turn whatever is thrown into one message box and exit code 1, and must return
// normally so that saveState() can still run.
void TestStartup::exceptionEscapingTheLoop()
{
    QFETCH(int, kind);
    QFETCH(bool, throughQt);
    QFETCH(QString, text);
    QSettings *settings = TestEnvironment::instance()->settings();
    const StartupOptions options =
        applyStartupArguments({"vellacor", "-no-hardware"}, *TestEnvironment::instance()->config());
    ModalWatchdog &watchdog = *m_watchdog;
    watchdog.expect(QStringLiteral("Exception"), ModalWatchdog::accept());
    // Captures the kind by value, since the timer works on a copy of this function.
    auto fail = [kind] {
        if (kind == 0)
            throw std::runtime_error("boom");
        if (kind == 1)
            throw Robot::OutsidePlaten;
        throw 42;
    };
    // Declared outside the block, so that the result can be compared after the session is gone.
    int code = 0;
    {
        ApplicationSession session(settings, options);
        session.start();
        // Just a path to be remembered at exit; no file is opened for it.
        Project::instance()->setPath(QStringLiteral("/tmp/somewhere.Vellacor"));
        code = session.exec([&] {
            if (!throughQt)
                fail();
            // A zero timer fires once the loop below runs, so the exception starts inside Qt's
            // event dispatch and not in this function.
            QTimer::singleShot(0, fail);
            return QApplication::exec();
        });
        session.saveState();
    }
    // Failure is not reported as success, and the way out still saved the state.
    QCOMPARE(code, 1);
    QCOMPARE(watchdog.answered(), QStringList{QStringLiteral("Exception")});
    QVERIFY2(watchdog.unexpected().isEmpty(), qPrintable(watchdog.unexpected().join(", ")));
    // Compares the whole list: a second box, or another text in the one box, fails the row.
    QCOMPARE(watchdog.messageTexts(), QStringList{text});
    QVERIFY(settings->contains(QStringLiteral("window/state")));
    QVERIFY(settings->contains(QStringLiteral("window/geometry")));
    QCOMPARE(settings->value(QStringLiteral("project/last")).toString(),
             QStringLiteral("/tmp/somewhere.Vellacor"));
}

// Two sessions on one settings store. The first changes size, docks and project path and quits;
// the second must show them again, each at the right moment of its start.
void TestStartup::quitSavesStateAndNextStartRestoresIt()
{
    QSettings *settings = TestEnvironment::instance()->settings();
    Config *config = TestEnvironment::instance()->config();
    QRect geometry;
    {
        ApplicationSession session(settings,
                                   applyStartupArguments({"vellacor", "-robot", "Virtual"}, *config));
        session.start();
        MainWindow *window = session.mainWindow();
        // Any size the docks leave room for.
        const QSize least = window->minimumSizeHint().expandedTo(window->minimumSize());
        // Somewhat above the least size in both directions, so the layout does not enlarge the
        // window and the stored rectangle can be compared exactly.
        geometry = QRect(40, 50, least.width() + 60, least.height() + 40);
        // The first start is maximised; the operator makes the window smaller.
        window->showNormal();
        window->setGeometry(geometry);
        // One dock is hidden and the log dock left alone, so the second start can show that the
        // state was restored and not just all docks hidden or shown.
        window->findDock(QStringLiteral("relay"))->hide();
        Project::instance()->setPath(QStringLiteral("/data/plate.Vellacor"));
        // Fires once the real event loop runs. With the window as context object, the timer lapses
        // if the window is destroyed first.
        QTimer::singleShot(0, window,
                           [window] { window->findChild<QAction *>(QStringLiteral("quit"))->trigger(); });
        QCOMPARE(session.exec([] { return QApplication::exec(); }), 0);
        session.saveState();
    }
    QCOMPARE(settings->value(QStringLiteral("window/geometry")).toRect(), geometry);
    QCOMPARE(settings->value(QStringLiteral("project/last")).toString(),
             QStringLiteral("/data/plate.Vellacor"));

    // Next start: geometry before the hardware loop (seen from inside the dialog), dock
    // state after it, the last project path.
    config->setValue(QStringLiteral("product"), QString());
    ModalWatchdog &watchdog = *m_watchdog;
    QRect seenInDialog;
    // The empty product set above covers the "Virtual" remembered from the first session, and so
    // makes this start ask.
    watchdog.expect(Hardware_, [&](QWidget *dialog) {
        // Read while start() is still waiting in the dialog, which is the one moment that shows
        // the geometry was restored before the hardware loop.
        seenInDialog = dialog->parentWidget()->window()->geometry();
        static_cast<QDialog *>(dialog)->reject();
    });
    ApplicationSession session(settings, applyStartupArguments({"vellacor"}, *config));
    session.start();
    QCOMPARE(watchdog.answered(), QStringList{Hardware_});
    QVERIFY2(watchdog.unexpected().isEmpty(), qPrintable(watchdog.unexpected().join(", ")));
    // The saved size, as far as the screen allows (never below the least the docks need),
    // with the window on the screen's available area.
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const QSize least =
        session.mainWindow()->minimumSizeHint().expandedTo(session.mainWindow()->minimumSize());
    // The order matters: the least size has the last word. A saved 900x700 on an 800x600 screen
    // with a least size of 850x500 becomes 800x600 first, then 850x600.
    QCOMPARE(seenInDialog.size(), geometry.size().boundedTo(available.size()).expandedTo(least));
    // Looks at the corner alone, because a window held up by its least size may be larger than the
    // screen.
    QVERIFY(available.contains(seenInDialog.topLeft()));
    // isHidden() tells whether the dock itself was hidden; isVisible() would also depend on its
    // parents.
    QVERIFY(session.mainWindow()->findDock(QStringLiteral("relay"))->isHidden());
    QVERIFY(!session.mainWindow()->findDock(QStringLiteral("log"))->isHidden());
    // The remembered file is not there: the project is untitled, and stays remembered.
    QCOMPARE(Project::instance()->path(), QString());
    session.saveState();
    QCOMPARE(settings->value(QStringLiteral("project/last")).toString(),
             QStringLiteral("/data/plate.Vellacor"));
}

// A fresh settings store: the window opens maximised on the screen's available area, not at the
// toolkit's two thirds of the screen, where the deck view and the side columns are cramped.
void TestStartup::firstStartTakesTheScreen()
{
    QSettings *settings = TestEnvironment::instance()->settings();
    Config *config = TestEnvironment::instance()->config();
    // The precondition of this test: with a stored geometry the start would restore that instead.
    QVERIFY(!settings->contains(QStringLiteral("window/geometry")));
    ApplicationSession session(settings, applyStartupArguments({"vellacor", "-robot", "Virtual"}, *config));
    session.start();
    MainWindow *window = session.mainWindow();
    QVERIFY(window->isMaximized());
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const QSize least = window->minimumSizeHint().expandedTo(window->minimumSize());
    // A maximised window still cannot go below its least size, so on a small test screen the
    // expected size is the larger of the two in each direction.
    QCOMPARE(window->geometry().size(), available.size().expandedTo(least));
    // The next start is maximised as well.
    session.saveState();
    QVERIFY(settings->value(QStringLiteral("window/maximized")).toBool());
}

// The environment variable goes before the remembered path, and with neither the result is an
// empty string.
void TestStartup::projectPath()
{
    QSettings *settings = TestEnvironment::instance()->settings();
    settings->setValue(QStringLiteral("project/last"), QStringLiteral("/last.Vellacor"));
    QCOMPARE(ServiceObjects::projectPath(*settings), QStringLiteral("/last.Vellacor"));
    qputenv("VELLACOR_PROJECT_FILE", "/from/env.Vellacor");
    QCOMPARE(ServiceObjects::projectPath(*settings), QStringLiteral("/from/env.Vellacor"));
    qunsetenv("VELLACOR_PROJECT_FILE");
    settings->remove(QStringLiteral("project/last"));
    QCOMPARE(ServiceObjects::projectPath(*settings), QString());
}

void TestStartup::fontSize()
{
    const QFont original = QApplication::font();
    Config *config = TestEnvironment::instance()->config();
    // A size of 0 means that the application font is left alone.
    config->setValue(QStringLiteral("fontSize"), 0);
    ApplicationSession::applyFont(*config);
    QCOMPARE(QApplication::font().pointSize(), original.pointSize());
    // Relative to the current size, so the value differs from it whatever font the platform starts
    // with.
    config->setValue(QStringLiteral("fontSize"), original.pointSize() + 3);
    ApplicationSession::applyFont(*config);
    QCOMPARE(QApplication::font().pointSize(), original.pointSize() + 3);
    // The font belongs to the whole application; without this, later tests would lay out their
    // windows with the larger one.
    QApplication::setFont(original);
}

void TestStartup::pluginFolderIsAdded()
{
    const QStringList before = QCoreApplication::libraryPaths();
    const QString bin = TestEnvironment::instance()->filePath(QStringLiteral("bin"));
    QVERIFY(QDir().mkpath(bin));
    // The argument is the path of the executable, which need not exist; its folder is what counts.
    // Without a "Plugins" folder beside it, the result is empty and the search paths stay as they
    // were.
    QCOMPARE(ApplicationSession::addPluginPath(bin + QStringLiteral("/vellacor")), QString());
    QCOMPARE(QCoreApplication::libraryPaths(), before);

    QVERIFY(QDir().mkpath(bin + QStringLiteral("/Plugins")));
    const QString added = ApplicationSession::addPluginPath(bin + QStringLiteral("/vellacor"));
    QVERIFY(!added.isEmpty());
    const QStringList after = QCoreApplication::libraryPaths();
    QVERIFY(after.contains(added));
    // Nothing replaced: the toolkit's own plugin folders are still searched.
    for (const QString &path : before)
        QVERIFY2(after.contains(path), qPrintable(path));
    // The library paths are global to the process, so the list from the start of the test is put
    // back.
    QCoreApplication::setLibraryPaths(before);
}

namespace {
// Creates or overwrites a file in the test's folder and returns its full path. Truncating matters
// because the same names are written again for each row.
QString writeTestFile(const QString &name, const QString &text)
{
    const QString path = TestEnvironment::instance()->filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(text.toUtf8());
    return path;
}
} // namespace

void TestStartup::restoredWindowStaysOnScreen_data()
{
    QTest::addColumn<QRect>("saved");
    // A test column needs its type known to Qt's meta-type system, hence the declaration of
    // QMargins at the top.
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("restored");
    const QRect laptop(0, 0, 1366, 768 - 40); // a task bar along the bottom
    const QMargins none;
    QTest::newRow("fits: unchanged") << QRect(100, 80, 1000, 600) << none << laptop
                                     << QRect(100, 80, 1000, 600);
    QTest::newRow("full HD on a laptop") << QRect(0, 0, 1920, 1080) << none << laptop << laptop;
    // The height is cut from 1000 to 728, so the top moves to 0. The width of 960 fits, but 960 +
    // 960 = 1920 passes the right edge at 1366, so the left edge moves to 1366 - 960 = 406.
    QTest::newRow("right half of a large screen")
        << QRect(960, 30, 960, 1000) << none << laptop << QRect(406, 0, 960, 728);
    // A window that fits is moved and not shrunk: both negative coordinates become 0 and the size
    // stays.
    QTest::newRow("left of the screen")
        << QRect(-500, -20, 900, 600) << none << laptop << QRect(0, 0, 900, 600);
    // The available area does not start at 0 here. 1500 + 800 = 2300 lies within 1366 + 1920 =
    // 3286, so nothing changes; a check against width alone would move the window.
    QTest::newRow("second screen to the right")
        << QRect(1500, 100, 800, 600) << none << QRect(1366, 0, 1920, 1040) << QRect(1500, 100, 800, 600);
    // Raised to the 800x500 passed by the test. The position holds, since 50 + 800 and 50 + 500
    // are still on the screen.
    QTest::newRow("smaller than the least size")
        << QRect(50, 50, 300, 200) << none << laptop << QRect(50, 50, 800, 500);
    // The title bar stays on the screen as well.
    QTest::newRow("with its frame") << QRect(0, 0, 1366, 728) << QMargins(4, 30, 4, 4) << laptop
                                    << QRect(4, 30, 1358, 694);
}

void TestStartup::restoredWindowStaysOnScreen()
{
    QFETCH(QRect, saved);
    QFETCH(QMargins, frame);
    QFETCH(QRect, available);
    QFETCH(QRect, restored);
    // Pure arithmetic on rectangles, so other screens can be tried without a window or a second
    // monitor.
    QCOMPARE(WindowPlacement::fitInto(saved, QSize(800, 500), available, frame), restored);
}

void TestStartup::commandLineFiles_data()
{
    // Names in the arguments are files in the test's folder: "P" a pattern, "D" a DXF
    // drawing, "V"/"W" projects; "@name" stands for that name's full path.
    QTest::addColumn<QStringList>("arguments");
    // In alphabetical order, because the test sorts the names before it compares them.
    QTest::addColumn<QStringList>("patterns"); // base names in the project afterwards
    QTest::addColumn<QString>("project");      // the project path afterwards (a file name)
    QTest::addColumn<QString>("remembered");   // "project/last" before the start
    QTest::addColumn<QString>("box");          // the one message box expected, or empty

    QTest::newRow("nothing, remembered project")
        << QStringList{} << QStringList{"inproject"} << "first.Vellacor"
        << "first.Vellacor"
        << "";
    // A project named on the command line takes the place of the remembered one, whose "inproject"
    // pattern must not turn up.
    QTest::newRow("a project file") << QStringList{"@second.Vellacor"} << QStringList{} << "second.Vellacor"
                                    << "first.Vellacor"
                                    << "";
    // "inproject" tells the two apart: the first project holds it, the second is empty.
    QTest::newRow("two project files: the later")
        << QStringList{"@second.Vellacor", "@first.Vellacor"} << QStringList{"inproject"} << "first.Vellacor"
        << ""
        << "";
    // As File > Open takes it: the suffix in any case.
    QTest::newRow("project suffix in capitals")
        << QStringList{"@caps.VELLACOR"} << QStringList{} << "caps.VELLACOR"
        << ""
        << "";
    QTest::newRow("pattern suffix in capitals") << QStringList{"@upper.PATTERN"} << QStringList{"upper"} << ""
                                                << ""
                                                << "";
    // Files count with or without "-pattern" before them, and a drawing becomes a pattern named
    // after its file.
    QTest::newRow("patterns and drawings") << QStringList{"@a.pattern", "-pattern", "@b.pattern", "@line.dxf"}
                                           << QStringList{"a", "b", "line"} << ""
                                           << ""
                                           << "";
    // The file is skipped without a message: the box column is empty, so a dialog would be
    // reported by the watchdog.
    QTest::newRow("-pattern with a missing file")
        << QStringList{"-pattern", "@missing.pattern"} << QStringList{} << ""
        << ""
        << "";
    QTest::newRow("an option's value is no file") << QStringList{"-robot", "x.pattern"} << QStringList{} << ""
                                                  << ""
                                                  << "";
    // The files on the command line go into the project, whichever comes first.
    QTest::newRow("a pattern into the remembered project")
        << QStringList{"@a.pattern"} << QStringList{"a", "inproject"} << "first.Vellacor"
        << "first.Vellacor"
        << "";
    QTest::newRow("a pattern before a project file")
        << QStringList{"@a.pattern", "@first.Vellacor"} << QStringList{"a", "inproject"} << "first.Vellacor"
        << ""
        << "";
    // A remembered project that does not load is no project path: the program starts untitled.
    QTest::newRow("remembered project gone") << QStringList{"@a.pattern"} << QStringList{"a"} << ""
                                             << "gone.Vellacor"
                                             << "";
    // A file that is there but cannot be parsed is reported in a box, unlike the one in the row
    // before, which is not there and passes silently.
    QTest::newRow("remembered project unparsable") << QStringList{} << QStringList{} << ""
                                                   << "broken.Vellacor"
                                                   << "Open Project";
}

void TestStartup::commandLineFiles()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, patterns);
    QFETCH(QString, project);
    QFETCH(QString, remembered);
    QFETCH(QString, box);

    const QString patternText =
        QStringLiteral("<?xml version=\"1.0\"?>\n<pattern>"
                       "<solutionlayer><solutionname>L1</solutionname></solutionlayer>"
                       "<point><solution>L1</solution><x>1</x><y>2</y></point></pattern>\n");
    for (const char *name : {"a.pattern", "b.pattern", "x.pattern", "inproject.pattern", "upper.PATTERN"})
        writeTestFile(QString::fromLatin1(name), patternText);
    // Breaks off inside an open element, so it is not well-formed XML. Kept as bytes for the
    // comparison at the end.
    const QByteArray brokenText("<?xml version=\"1.0\"?>\n<project><positions>");
    writeTestFile(QStringLiteral("broken.Vellacor"), QString::fromLatin1(brokenText));
    // Makes sure that the name really has no file behind it.
    QFile::remove(TestEnvironment::instance()->filePath(QStringLiteral("gone.Vellacor")));
    // A minimal DXF drawing: one LINE on layer "L1" from (0, 0) to (10, 0).
    writeTestFile(QStringLiteral("line.dxf"),
                  QStringLiteral("0\nSECTION\n2\nENTITIES\n0\nLINE\n8\nL1\n10\n0\n20\n0\n11\n10\n21\n0\n"
                                 "0\nENDSEC\n0\nEOF\n"));
    const QString dir =
        QFileInfo(TestEnvironment::instance()->filePath(QStringLiteral("a.pattern"))).absolutePath();
    {
        // Two project files: "first" holds one pattern, "second" none.
        Project maker;
        auto *pattern = new Pattern;
        // Ties the pattern to the file written above, whose base name is what the rows expect to
        // find.
        pattern->setProperty(QStringLiteral("path"), dir + QStringLiteral("/inproject.pattern"));
        maker.addPattern(pattern);
        maker.save(dir + QStringLiteral("/first.Vellacor"));
        // Empties the project, so that the two files saved next hold no pattern. The block then
        // ends this Project before the session brings up its own.
        maker.clear();
        maker.save(dir + QStringLiteral("/second.Vellacor"));
        maker.save(dir + QStringLiteral("/caps.VELLACOR"));
    }
    // Without hardware no robot question can interfere, so a box in this test comes from the
    // files.
    QStringList resolved{QStringLiteral("vellacor"), QStringLiteral("-no-hardware")};
    // "@a.pattern" becomes the folder, a slash and "a.pattern"; options and bare names pass
    // through unchanged.
    for (const QString &argument : arguments)
        resolved << (argument.startsWith(QLatin1Char('@')) ? dir + QLatin1Char('/') + argument.mid(1)
                                                           : argument);

    QSettings *settings = TestEnvironment::instance()->settings();
    if (remembered.isEmpty())
        settings->remove(QStringLiteral("project/last"));
    else
        settings->setValue(QStringLiteral("project/last"), dir + QLatin1Char('/') + remembered);

    if (!box.isEmpty())
        m_watchdog->expect(box, ModalWatchdog::accept());
    const StartupOptions options = applyStartupArguments(resolved, *TestEnvironment::instance()->config());
    ApplicationSession session(settings, options);
    // The session gets the full argument list as well as the options, and needs it before start(),
    // which loads the files.
    session.setArguments(resolved);
    session.start();
    // A failure's box comes once the event loop runs, after the command line's files.
    QTRY_VERIFY(m_watchdog->pending().isEmpty());
    QStringList names;
    for (Pattern *pattern : Project::instance()->patterns())
        names << pattern->name();
    // The order in which files are loaded is not part of the test.
    names.sort();
    QCOMPARE(names, patterns);
    QCOMPARE(Project::instance()->path(), project.isEmpty() ? QString() : dir + QLatin1Char('/') + project);
    QCOMPARE(session.mainWindow()->windowTitle(),
             QStringLiteral("Vellacor: ") +
                 (project.isEmpty() ? QStringLiteral("UNSAVED") : dir + QLatin1Char('/') + project));

    // At exit a remembered project that did not load stays remembered, its file untouched.
    session.saveState();
    // Applies to the rows where a project was remembered but the session stayed untitled: the one
    // that is gone and the one that cannot be parsed.
    if (!remembered.isEmpty() && project.isEmpty())
        QCOMPARE(settings->value(QStringLiteral("project/last")).toString(),
                 dir + QLatin1Char('/') + remembered);
    QFile broken(dir + QStringLiteral("/broken.Vellacor"));
    QVERIFY(broken.open(QIODevice::ReadOnly));
    QCOMPARE(broken.readAll(), brokenText);
}

void TestStartup::remoteControlAndCameraProgram()
{
    QStringList started;
    // Records the program instead of launching it, and returns true as if it had started. The list
    // is captured by reference, so the starter has to be taken out again before this test returns.
    MainWindow::setProgramStarter([&started](const QString &program, const QStringList &) {
        started << program;
        return true;
    });
    // Set before lumitraPath() is asked, so that the path lies in the test's folder.
    MainWindow::setProgramDirectory(TestEnvironment::instance()->root());
    const QString lumitra = MainWindow::lumitraPath();
    {
        // An empty file with the owner's execute permission stands for an installed program; the
        // block closes it before the first start.
        QFile program(lumitra);
        QVERIFY(program.open(QIODevice::WriteOnly));
        program.setPermissions(program.permissions() | QFileDevice::ExeOwner);
    }
    QSettings *settings = TestEnvironment::instance()->settings();
    QVERIFY(!settings->contains(QStringLiteral("lumitra/launch")));
    const StartupOptions options =
        applyStartupArguments({"vellacor", "-no-hardware"}, *TestEnvironment::instance()->config());
    {
        ApplicationSession session(settings, options);
        session.start();
        // The remote control serves the window; the surface search can show the calibration.
        auto *remote = qobject_cast<RemoteControl *>(session.services()->remoteControl.get());
        QVERIFY(remote);
        QVERIFY(remote->isListening());
        // The cast makes both sides the same pointer type, which QCOMPARE requires.
        QCOMPARE(RemoteControl::mainWindow(), static_cast<RemoteWindow *>(session.mainWindow()));
        QVERIFY(DispenserCalibration::hasPresenter());
        // "lumitra/launch" absent: written true, and the program starts once a loop runs.
        QCOMPARE(settings->value(QStringLiteral("lumitra/launch")), QVariant(true));
        // Polls while events are processed, and compares the whole list, so a second launch would
        // show as well.
        QTRY_COMPARE(started, QStringList{lumitra});
    }
    // The session's end must clear this pointer, or the remote control would keep pointing at a
    // destroyed window.
    QVERIFY(!RemoteControl::mainWindow());

    // Switched off: not started.
    started.clear();
    settings->setValue(QStringLiteral("lumitra/launch"), false);
    {
        ApplicationSession session(settings, options);
        session.start();
        // That nothing happens cannot be polled for, so a fixed time with a running event loop
        // gives a late start the chance to show itself.
        QTest::qWait(200);
    }
    QVERIFY(started.isEmpty());

    // "-no-camera" keeps it from starting although the setting asks for it.
    settings->setValue(QStringLiteral("lumitra/launch"), true);
    {
        ApplicationSession session(settings, applyStartupArguments({"vellacor", "-no-hardware", "-no-camera"},
                                                                   *TestEnvironment::instance()->config()));
        session.start();
        QTest::qWait(200);
    }
    // The option holds for this run alone and leaves the stored setting as it was.
    QVERIFY(settings->value(QStringLiteral("lumitra/launch")).toBool());
    // The file and the starter are put back before the last check, so a failure there does not
    // carry them into other tests.
    QFile::remove(lumitra);
    MainWindow::setProgramStarter(nullptr);
    QVERIFY(started.isEmpty());
}

// A class with Q_OBJECT in a .cpp file needs its moc output included in that same file, after the
// class definition.
VELLACOR_TEST_MAIN(TestStartup)
#include "tst_startup.moc"
