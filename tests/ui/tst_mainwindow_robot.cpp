// The main window's robot, hardware and tool actions on a scripted simulated robot: the
// one-time settings import question, the homing prompt (never inside a long operation) and its
// Cancel, the toolbar moves with a refused move caught in the handler, Home and Backspace left to
// editing widgets, Escape with the manual dock closed, "Go to Substrate" enabling, the
// system test's corners and its cancel, "Hardware..." re-initialising, and the desktop actions.

#include "boundingbox.h"
#include "clock.h"
#include "config.h"
#include "directionbutton.h"
#include "electronicsemulator.h"
#include "emulatedbus.h"
#include "hardware.h"
#include "hardwaredialog.h"
#include "logger.h"
#include "mainwindow.h"
#include "mainwindowfixture.h"
#include "manualview.h"
#include "modalwatchdog.h"
#include "pattern.h"
#include "patternviewer.h"
#include "printfixture.h"
#include "progressview.h"
#include "project.h"
#include "robotview.h"
#include "solutionlayer.h"
#include "surfacecalibration.h"
#include "testenvironment.h"
#include "virtualrobot.h"

#include <QAction>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QSpinBox>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStringListModel>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QWindow>

#include <memory>

namespace {
// "Virtual" with scripted homing, a safe-height move that can be refused, and every goTo noted.
class ScriptedRobot : public VirtualRobot
{
public:
    // One noted goTo() call: the target asked for and whether a direct move was asked for. The
    // system test's waypoints are direct moves, its final trip home is not.
    struct GoTo
    {
        Coordinate target;
        bool direct;
    };
    // The script is static because Hardware creates the robot through the registered factory: a
    // test has no object to set up before the robot starts, and a second start makes a new object.
    // Values therefore outlive a robot, and init() must reset them for each test.
    static bool s_needsHoming;
    static bool s_refuseSafeHeight;
    static int s_homed;
    static int s_migrated;
    static int s_stops;
    // Empty means that home() runs straight through. Any function set here, even one that does
    // nothing, makes home() poll for a cancel first.
    static std::function<void(Progress *)> s_duringHome;
    static QList<GoTo> s_goTos;
    // Called inside goTo(), after the move is noted and handed to VirtualRobot, so a test can step
    // in at an exact move of a loop it does not control.
    static std::function<void()> s_afterGoTo;

    bool needsHoming() override { return s_needsHoming; }
    // Counts attempts, not successes: a cancelled run has already raised s_homed. It returns with
    // s_needsHoming still true, since the flag is cleared only after VirtualRobot::home() has
    // returned.
    void home(Progress *progress) override
    {
        ++s_homed;
        if (s_duringHome) {
            // A run that polls its progress as the drivers do, until Cancel or 10 s.
            const Stopwatch watch;
            // The 10 s limit keeps a test from hanging when nobody cancels: the loop then ends and
            // homing completes as usual, so the checks for a cancelled homing fail instead.
            for (int poll = 0; watch.elapsed() < 10000; ++poll) {
                // The hook runs once, on the sixth pass, after five sleeps of 10 ms, thus about 50
                // ms into the homing. The cancel check follows in the same pass, so a click made
                // by the hook is seen without another sleep.
                if (poll == 5)
                    s_duringHome(progress);
                if (progress->cancelled()) {
                    stopMotors();
                    return;
                }
                Clock::sleep(10);
            }
        }
        VirtualRobot::home(progress);
        s_needsHoming = false;
    }
    // Counts the call and does nothing else; the base class version is not called.
    void stopMotors() override { ++s_stops; }
    void migrateSettings() override { ++s_migrated; }
    // The refusal is thrown before the base class is reached, so a refused move leaves the stage
    // where it is.
    void goToSafeHeight() override
    {
        if (s_refuseSafeHeight)
            throw Robot::OutsidePlaten;
        VirtualRobot::goToSafeHeight();
    }
    void goTo(const Coordinate &target, bool direct) override
    {
        // Noted before the move is made, so a target on which the base class throws is in the list
        // too, and s_afterGoTo finds the current move already counted.
        s_goTos.append({target, direct});
        VirtualRobot::goTo(target, direct);
        if (s_afterGoTo)
            s_afterGoTo();
    }
};
bool ScriptedRobot::s_needsHoming = false;
bool ScriptedRobot::s_refuseSafeHeight = false;
int ScriptedRobot::s_homed = 0;
int ScriptedRobot::s_migrated = 0;
int ScriptedRobot::s_stops = 0;
std::function<void(Progress *)> ScriptedRobot::s_duringHome;
QList<ScriptedRobot::GoTo> ScriptedRobot::s_goTos;
std::function<void()> ScriptedRobot::s_afterGoTo;
} // namespace

// QObject has to be the first base, as moc requires. The window, hardware, surface, project and
// watchdog members used below come from the fixture. QtTest runs init() and cleanup() around each
// test function, and around each row of those with a _data slot.
class TestMainWindowRobot : public QObject, public MainWindowFixture
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void importQuestionAskedOnce_data();
    void importQuestionAskedOnce();
    void homingPrompt_data();
    void homingPrompt();
    void homingPromptWaitsForTheLongOperation();
    void homingCanBeCancelled();
    void stopIsReachableDuringEveryOperation_data();
    void stopIsReachableDuringEveryOperation();
    void toolbarMoves();
    void escapeStopsWithTheManualDockClosed();
    void singleKeysLeaveEditingWidgetsAlone_data();
    void singleKeysLeaveEditingWidgetsAlone();
    void clickOnACentralViewTakesTheKeys_data();
    void clickOnACentralViewTakesTheKeys();
    void refusedMoveIsCaughtInTheHandler();
    void jogAtThePlatenEdgeIsSaid();
    void goToSubstrateNeedsGeometry();
    void systemTestCorners();
    void systemTestRunsUntilCancel();
    void hardwareDialogReinitialises();
    void robotSettingsEndsInManualMode();
    void desktopActions();

private:
    bool startRobot();
};

void TestMainWindowRobot::initTestCase()
{
    LogCapture::install();
    EmulatedBus::install();
    // The returned list is not used. The call stays ahead of registerModel(), because the entry
    // registered there under "Virtual" has to be the one startRobot() gets.
    Robot::models();
    // In place of "Virtual", so that the robot reads the simulated stage's settings file.
    Robot::registerModel(QStringLiteral("Virtual"), [] { return static_cast<Robot *>(new ScriptedRobot); });
}

void TestMainWindowRobot::init()
{
    // Configuration, bus and script are reset before openWindow(), so the window is built on a
    // clean state and nothing scripted by the previous test can reach it.
    TestEnvironment::instance()->resetConfig();
    EmulatedBus::instance()->clear();
    ScriptedRobot::s_needsHoming = false;
    ScriptedRobot::s_refuseSafeHeight = false;
    ScriptedRobot::s_homed = 0;
    ScriptedRobot::s_migrated = 0;
    ScriptedRobot::s_stops = 0;
    ScriptedRobot::s_duringHome = nullptr;
    ScriptedRobot::s_goTos.clear();
    ScriptedRobot::s_afterGoTo = nullptr;
    openWindow();
}

void TestMainWindowRobot::cleanup()
{
    // The hooks set by the tests capture local variables by reference, and those are gone once the
    // test function has returned. They are dropped here, before the window closes, so that no late
    // call can run them. QtTest calls cleanup() after a failed check as well.
    MainWindow::setUrlOpener(nullptr);
    MainWindow::setProgramStarter(nullptr);
    ScriptedRobot::s_afterGoTo = nullptr;
    ScriptedRobot::s_duringHome = nullptr;
    closeWindow();
}

// Selects the scripted robot through the configuration and initialises the hardware. True needs
// both a successful initialisation and a window that already holds the robot, so callers may use
// m_window->robot() straight afterwards. The homing check has not run yet at that point; it comes
// from a timer.
bool TestMainWindowRobot::startRobot()
{
    Config::instance()->setValue(QStringLiteral("product"), QStringLiteral("Virtual"));
    return m_hardware->initialize(3) && m_window->robot();
}

void TestMainWindowRobot::importQuestionAskedOnce_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("yes") << true;
    QTest::newRow("no") << false;
}

void TestMainWindowRobot::importQuestionAskedOnce()
{
    QFETCH(bool, yes);
    QSettings *settings = TestEnvironment::instance()->settings();
    // Written before the robot starts, because the question is expected within startRobot(): the
    // next check finds the watchdog's list already worked off.
    settings->setValue(QStringLiteral("enableMedianFilter"), true);
    // Announced in advance, since a modal box keeps the test from going on until it is answered.
    m_watchdog->expect(QStringLiteral("Import Settings"),
                       ModalWatchdog::press(yes ? QMessageBox::Yes : QMessageBox::No));
    QVERIFY(startRobot());
    QVERIFY(m_watchdog->pending().isEmpty());
    QCOMPARE(ScriptedRobot::s_migrated, yes ? 1 : 0);
    // Both answers set the flag: a "no" is remembered just as a "yes" is, which is why the second
    // start below asks nothing.
    QCOMPARE(settings->value(QStringLiteral("/settings_converted")).toBool(), true);

    // Another robot: the question does not come back.
    m_hardware->shutdown();
    QVERIFY(startRobot());
    // The count covers the whole test, so 1 means that the second start added no box.
    QCOMPARE(m_watchdog->answered().size(), 1);
}

void TestMainWindowRobot::homingPrompt_data()
{
    QTest::addColumn<bool>("needsHoming");
    QTest::addColumn<int>("answer"); // 0 none asked, else the button
    QTest::addColumn<int>("homed");
    QTest::newRow("not needed") << false << 0 << 0;
    QTest::newRow("needed, yes") << true << int(QMessageBox::Yes) << 1;
    QTest::newRow("needed, cancelled") << true << int(QMessageBox::Cancel) << 0;
}

void TestMainWindowRobot::homingPrompt()
{
    QFETCH(bool, needsHoming);
    QFETCH(int, answer);
    QFETCH(int, homed);
    // Has to be set before the robot appears, since that starts the timer of the homing check.
    ScriptedRobot::s_needsHoming = needsHoming;
    if (answer)
        m_watchdog->expect(QStringLiteral("Home"), ModalWatchdog::press(QMessageBox::StandardButton(answer)));
    QVERIFY(startRobot());
    // Leaves manual mode on purpose. Otherwise the wait below could be satisfied at once, before
    // the check had run.
    m_window->robot()->setMotionMode(Robot::PrintingMode);
    // The prompt comes from a timer 10 ms after the robot appears; whatever the answer, the
    // robot ends in manual mode.
    QTRY_COMPARE(m_window->robot()->motionMode(), int(Robot::ManualMode));
    QVERIFY(m_watchdog->pending().isEmpty());
    QCOMPARE(ScriptedRobot::s_homed, homed);
    QVERIFY(m_window->isEnabled());
    if (homed)
        QVERIFY(m_window->findChildren<ProgressView *>().isEmpty());
}

void TestMainWindowRobot::homingPromptWaitsForTheLongOperation()
{
    ScriptedRobot::s_needsHoming = true;
    {
        // The progress view stands for the long operation: it lives until the end of this block,
        // and the prompt has to wait for that.
        ProgressView busy(m_window.get(), 0);
        QVERIFY(startRobot());
        // 60 ms is well past the 10 ms of the prompt's timer, so the prompt was due and was held
        // back.
        QTest::qWait(60);
        QVERIFY(m_watchdog->answered().isEmpty());
        // Announced while the view still exists, so the answer is ready however soon the prompt
        // follows its end. The wait below shows that the prompt was postponed, not dropped, and
        // came once.
        m_watchdog->expect(QStringLiteral("Home"), ModalWatchdog::press(QMessageBox::Cancel));
    }
    QTRY_COMPARE(m_watchdog->answered(), QStringList{QStringLiteral("Home")});
}

void TestMainWindowRobot::homingCanBeCancelled()
{
    ScriptedRobot::s_needsHoming = true;
    // Two boxes with the same title are expected: first the question whether to home, then the
    // notice that homing was cancelled.
    m_watchdog->expect(QStringLiteral("Home"), ModalWatchdog::press(QMessageBox::Yes));
    m_watchdog->expect(QStringLiteral("Home"), ModalWatchdog::accept());
    bool clicked = false;
    // A failing QVERIFY in here returns from the lambda only, not from the test. "clicked" is
    // therefore set last and checked outside.
    ScriptedRobot::s_duringHome = [&clicked](Progress *progress) {
        // The operator's click on the homing view's Cancel button, through the event loop.
        auto *view = dynamic_cast<ProgressView *>(progress);
        QVERIFY(view);
        QVERIFY(view->cancelButton());
        QVERIFY(view->cancelButton()->isEnabled());
        QTest::mouseClick(view->cancelButton(), Qt::LeftButton);
        clicked = true;
    };
    QVERIFY(startRobot());
    // Gives the robot a move before the prompt's timer can fire, so the empty queue checked below
    // is not merely that of a robot that was never asked to move.
    m_window->robot()->goTo(Coordinate(100000, 100000, 1000), false);
    // Two answers mean that the notice after the cancel has been closed too, so the whole homing
    // is over.
    QTRY_COMPARE(m_watchdog->answered().size(), 2);
    QVERIFY(clicked);
    QCOMPARE(ScriptedRobot::s_homed, 1);
    // One stop comes from home() itself when it sees the cancel. The window may add its own, so
    // the exact number is left open.
    QVERIFY(ScriptedRobot::s_stops >= 1);
    QVERIFY(m_window->robot()->moveQueue().isEmpty());
    QCOMPARE(m_watchdog->messageTexts().last(),
             QStringLiteral("Homing was cancelled. The robot is not homed."));
    QVERIFY(LogCapture::contains(QStringLiteral("Homing was cancelled. The robot is not homed.")));
    QCOMPARE(m_window->robot()->motionMode(), int(Robot::ManualMode));
    QVERIFY(m_window->isEnabled());
    QVERIFY(m_window->findChildren<ProgressView *>().isEmpty());
}

void TestMainWindowRobot::stopIsReachableDuringEveryOperation_data()
{
    // The string picks the branch in the test. The last branch there is a plain else, so a new row
    // without a branch of its own would run the system test.
    QTest::addColumn<QString>("operation");
    QTest::newRow("print") << QStringLiteral("print");
    QTest::newRow("homing") << QStringLiteral("homing");
    QTest::newRow("surface calibration") << QStringLiteral("calibration");
    QTest::newRow("find surface") << QStringLiteral("find surface");
    QTest::newRow("system test") << QStringLiteral("system test");
}

// While an operation runs, the jog grid's Stop is in view (no progress band over it) and takes
// the operator's click, which cancels the operation as its Cancel button does; the rest of the
// window takes no input meanwhile. The clicks and keys go through the window system, where a
// modal window would drop them.
void TestMainWindowRobot::stopIsReachableDuringEveryOperation()
{
    QFETCH(QString, operation);
    // The board the surface search, the calibration and a print need.
    EmulatedBus::instance()->add(std::make_unique<ElectronicsEmulator>(1));
    if (operation == QLatin1String("homing")) {
        ScriptedRobot::s_needsHoming = true;
        // The function does nothing, but its presence switches home() to its polling loop. Without
        // it homing would go straight through and leave no time for the click on Stop.
        ScriptedRobot::s_duringHome = [](Progress *) {};
        m_watchdog->expect(QStringLiteral("Home"), ModalWatchdog::press(QMessageBox::Yes));
        m_watchdog->expect(QStringLiteral("Home"), ModalWatchdog::accept());
    }
    // The test compares areas on the screen, so it sets the window's size instead of taking
    // whatever the layout gives.
    m_window->resize(1366, 708);
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QVERIFY(startRobot());
    Robot *robot = m_window->robot();
    auto *manual = qobject_cast<ManualView *>(m_window->findDock(QStringLiteral("manual"))->widget());
    QVERIFY(manual);
    QToolButton *stop = manual->abortButton();
    QWidget *safeHeight = m_window->toolBar()->widgetForAction(action(QStringLiteral("Safe Height")));
    QWindow *window = m_window->windowHandle();
    // The click goes to the native window, not to the widget, so the widget's centre has to be
    // translated into window coordinates. QTest::mouseClick() on the widget itself would hand it
    // the event directly and prove nothing about a modal window in between.
    auto click = [window, this](QWidget *widget) {
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                          widget->mapTo(m_window.get(), widget->rect().center()));
    };

    // Makes the timer's work happen once, and shows at the end that it happened at all.
    bool checked = false;
    QTimer during;
    // Runs from the event processing of the operation under test, which blocks the code further
    // down. It does nothing until a progress view is visible; then it tries the toolbar and the
    // keyboard, and at last Stop.
    connect(&during, &QTimer::timeout, this, [&] {
        const QList<ProgressView *> views = m_window->findChildren<ProgressView *>();
        if (checked || views.isEmpty() || !views.last()->isVisible())
            return;
        checked = true;
        // Whatever fails below, the operation must end (the system test runs until cancelled).
        const auto ending = qScopeGuard([&views] {
            // Runs on each way out of the lambda, also after success, when the cancel has already
            // been requested. "views" is declared before the guard and so still exists when the
            // guard uses it.
            for (ProgressView *view : views)
                view->reject();
        });
        // In screen coordinates, to be comparable with the frame geometry of the progress views.
        const QRect stopArea(stop->mapToGlobal(QPoint(0, 0)), stop->size());
        QVERIFY(stop->isVisible() && stop->isEnabled());
        for (ProgressView *view : views)
            QVERIFY2(!view->frameGeometry().intersects(stopArea), qPrintable(view->windowTitle()));
        // Nothing else of the window reacts.
        const int goTos = ScriptedRobot::s_goTos.size();
        // Neither the toolbar button nor the Home key may add a move. The count is taken just
        // before, because the operation may have moved the stage itself by now.
        click(safeHeight);
        QTest::keyClick(window, Qt::Key_Home);
        QCOMPARE(ScriptedRobot::s_goTos.size(), goTos);
        // Checked before the click on Stop, so that the cancel seen afterwards can only be the
        // work of that click.
        QVERIFY(!views.last()->isCancelRequested());
        click(stop);
        QVERIFY(views.last()->isCancelRequested());
    });
    // With an interval of 0 the timer fires whenever the event loop has nothing else to do, so it
    // catches the view soon after it is shown.
    during.start(0);

    if (operation == QLatin1String("print")) {
        Config::instance()->setValue(QStringLiteral("print/dispenseMode"), 0);
        Pattern *pattern = PrintFixture::pattern();
        // The qualified name picks PropertyObject's setProperty(), whatever other function of that
        // name Pattern has.
        pattern->PropertyObject::setProperty(QStringLiteral("path"), QStringLiteral("/virtual/dots.pattern"));
        SolutionLayer *layer = PrintFixture::addLayer(pattern, QStringLiteral("L1"), 0);
        // Twenty points 1000 apart along X, from 0 to 19000, so there are moves left to make when
        // the timer steps in.
        for (int i = 0; i < 20; ++i)
            PrintFixture::addPoint(layer, Coordinate(1000 * i, 0));
        m_project->addPattern(pattern);
        m_project->selectPattern(pattern);
        // print() returns after the print has ended. False alone could also be a failure; the
        // outcome on the next line tells a cancel from that.
        QVERIFY(!m_window->print(false, false));
        QCOMPARE(m_window->lastPrintOutcome(), RemoteWindow::PrintCancelled);
    } else if (operation == QLatin1String("homing")) {
        // Homing starts from the prompt's timer, so this branch has to wait for it. The other
        // branches start their operation themselves and get control back when it is over.
        QTRY_COMPARE(m_watchdog->answered().size(), 2);
        QCOMPARE(m_watchdog->messageTexts().last(),
                 QStringLiteral("Homing was cancelled. The robot is not homed."));
    } else if (operation == QLatin1String("calibration")) {
        robot->goTo(Coordinate(50000, 50000, 20000), true);
        // The action is triggered before its dock is searched for the button. The click further
        // down then runs the calibration until Stop ends it.
        action(QStringLiteral("Calibrate Surface"))->trigger();
        auto *calibrate = m_window->findDock(QStringLiteral("surfaceCalibration"))
                              ->findChild<QPushButton *>(QStringLiteral("calibrateCant"));
        QVERIFY(calibrate);
        calibrate->click();
    } else if (operation == QLatin1String("find surface")) {
        robot->goTo(Coordinate(50000, 50000, 20000), true);
        action(QStringLiteral("Find Surface"))->trigger();
    } else {
        m_watchdog->expect(QStringLiteral("System Test"), ModalWatchdog::press(QMessageBox::Ok));
        action(QStringLiteral("systemTest"))->trigger();
        // Cancelled, it sends the stage home, as its Cancel button does.
        QCOMPARE(ScriptedRobot::s_goTos.last().target, robot->homePosition());
    }
    // Without this, an operation that never showed a progress view would pass with none of the
    // checks made.
    QVERIFY(checked);
    QVERIFY(m_window->findChildren<ProgressView *>().isEmpty());
    // Afterwards the window takes the operator's input again.
    const int goTos = ScriptedRobot::s_goTos.size();
    click(safeHeight);
    // One move more also proves that this kind of click really reaches the button. If it did not,
    // the unchanged count during the operation would mean nothing.
    QCOMPARE(ScriptedRobot::s_goTos.size(), goTos + 1);
}

void TestMainWindowRobot::toolbarMoves()
{
    QVERIFY(startRobot());
    Robot *robot = m_window->robot();
    QVERIFY(m_window->toolBar()->isEnabled());
    action(QStringLiteral("Home"))->trigger();
    QCOMPARE(ScriptedRobot::s_goTos.size(), 1);
    QCOMPARE(ScriptedRobot::s_goTos.first().target, robot->homePosition());
    QVERIFY(!ScriptedRobot::s_goTos.first().direct);

    // Starts at a height of 1000, away from home, so that reaching the safe height takes a real
    // move.
    robot->goTo(Coordinate(50000, 50000, 1000), true);
    action(QStringLiteral("Safe Height"))->trigger();
    QCOMPARE(robot->readPosition().z, robot->safePickupHeight());
}

void TestMainWindowRobot::escapeStopsWithTheManualDockClosed()
{
    QVERIFY(startRobot());
    Robot *robot = m_window->robot();
    QTRY_COMPARE(robot->motionMode(), int(Robot::ManualMode)); // the homing check has run
    auto *dock = m_window->findChild<QDockWidget *>(QStringLiteral("manual"));
    QVERIFY(dock);
    dock->close();
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    action(QStringLiteral("Home"))->trigger();
    // Checked before the key press, so the empty queue afterwards is the work of Escape and not of
    // a move that had ended anyway.
    QVERIFY(!robot->moveQueue().isEmpty());
    QTest::keyClick(m_window.get(), Qt::Key_Escape);
    QVERIFY(robot->moveQueue().isEmpty());
}

void TestMainWindowRobot::singleKeysLeaveEditingWidgetsAlone_data()
{
    QTest::addColumn<QString>("focus");
    // Whether Home and Backspace still drive the stage while the widget has the focus.
    QTest::addColumn<bool>("moves");
    QTest::newRow("list") << QStringLiteral("list") << false;
    QTest::newRow("tree") << QStringLiteral("tree") << false;
    QTest::newRow("table") << QStringLiteral("table") << false;
    QTest::newRow("text field") << QStringLiteral("line") << false;
    QTest::newRow("spin box") << QStringLiteral("spin") << false;
    QTest::newRow("a button") << QStringLiteral("button") << true;
}

void TestMainWindowRobot::singleKeysLeaveEditingWidgetsAlone()
{
    QFETCH(QString, focus);
    QFETCH(bool, moves);
    QVERIFY(startRobot());
    Robot *robot = m_window->robot();
    QTRY_COMPARE(robot->motionMode(), int(Robot::ManualMode)); // the homing check has run
    // A known position away from home: any move the keys cause shows in the position as well as in
    // the list. The list is cleared next, because this move is noted too.
    robot->goTo(Coordinate(50000, 50000, 1000), true);
    ScriptedRobot::s_goTos.clear();

    // The widget in a dock of the window, as the solution and position lists are.
    QStringListModel model(QStringList{"A", "B", "C"});
    QWidget *widget = nullptr;
    QAbstractItemView *view = nullptr;
    if (focus == QLatin1String("list"))
        widget = view = new QListView;
    else if (focus == QLatin1String("tree"))
        widget = view = new QTreeView;
    else if (focus == QLatin1String("table"))
        widget = view = new QTableView;
    else if (focus == QLatin1String("line"))
        widget = new QLineEdit(QStringLiteral("text"));
    else if (focus == QLatin1String("spin"))
        widget = new QSpinBox;
    else
        widget = new QPushButton(QStringLiteral("button"));
    if (view) {
        view->setModel(&model);
        // Starts on the last row, so that the Home key has a visible effect: from row 2 to row 0.
        view->setCurrentIndex(model.index(2, 0));
    }
    auto *dock = new QDockWidget(QStringLiteral("test"), m_window.get());
    dock->setWidget(widget);
    m_window->addDockWidget(Qt::RightDockWidgetArea, dock);
    dock->show();
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    widget->setFocusPolicy(Qt::StrongFocus);
    widget->setFocus();
    QTRY_VERIFY(widget->hasFocus());

    // Sent to whatever holds the focus, as real key presses are.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
    // The moves must have ended before the position is read, or the comparison would see the stage
    // on its way.
    robot->waitForAxesStopped(AxisAll, nullptr);
    if (moves) {
        // One move for each of the two keys.
        QCOMPARE(ScriptedRobot::s_goTos.size(), 2);
        QCOMPARE(robot->readPosition().z, robot->homePosition().z);
    } else {
        QVERIFY(ScriptedRobot::s_goTos.isEmpty());
        QCOMPARE(robot->readPosition(), Coordinate(50000, 50000, 1000));
        // The keys still do their usual work there.
        if (view && !qobject_cast<QTableView *>(view)) // a table's Home stays in the row
            QCOMPARE(view->currentIndex().row(), 0);
        // The cursor starts behind "text", at position 4. Home takes it to 0, and Backspace has
        // nothing to delete there, so it stays at 0.
        if (auto *line = qobject_cast<QLineEdit *>(widget))
            QCOMPARE(line->cursorPosition(), 0);
    }
    // The toolbar still moves the stage.
    ScriptedRobot::s_goTos.clear();
    action(QStringLiteral("Home"))->trigger();
    QCOMPARE(ScriptedRobot::s_goTos.size(), 1);
    // Takes the item view down with the dock while the model, a local variable that the view does
    // not own, still exists.
    delete dock;
}

void TestMainWindowRobot::clickOnACentralViewTakesTheKeys_data()
{
    QTest::addColumn<bool>("patternViewer");
    QTest::newRow("robot view") << false;
    QTest::newRow("pattern viewer") << true;
}

// After typing in a field, a click on the deck or the pattern takes the focus there: Home then
// homes the stage instead of moving the field's cursor.
void TestMainWindowRobot::clickOnACentralViewTakesTheKeys()
{
    QFETCH(bool, patternViewer);
    QVERIFY(startRobot());
    Robot *robot = m_window->robot();
    QTRY_COMPARE(robot->motionMode(), int(Robot::ManualMode)); // the homing check has run
    robot->goTo(Coordinate(50000, 50000, 1000), true);
    QWidget *view = m_window->robotView();
    if (patternViewer) {
        QFile file(TestEnvironment::instance()->filePath(QStringLiteral("dot.pattern")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<?xml version=\"1.0\"?>\n<pattern><solutionlayer><solutionname>L1</solutionname>"
                   "</solutionlayer><point><solution>L1</solution><x>1</x><y>2</y></point></pattern>\n");
        // Closed before the window opens it, so that the content has been written out.
        file.close();
        m_window->openFile(file.fileName());
        view = m_window->patternViewer();
    }
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QTRY_VERIFY(view->isVisible());
    auto *field = m_window->findChild<QLineEdit *>(QStringLiteral("smallStepSize"));
    QVERIFY(field);
    field->setFocus();
    QTRY_VERIFY(field->hasFocus());
    // Drops the setup move, so that the Home key's move is the first in the list.
    ScriptedRobot::s_goTos.clear();

    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, view->rect().center());
    QVERIFY(!field->hasFocus());
    // The key goes to the widget that took the focus from the field. Sending it to the view
    // directly would not show where the click had put the focus.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
    QCOMPARE(ScriptedRobot::s_goTos.size(), 1);
    QCOMPARE(ScriptedRobot::s_goTos.first().target, robot->homePosition());
}

void TestMainWindowRobot::refusedMoveIsCaughtInTheHandler()
{
    QVERIFY(startRobot());
    // Set after the start, so that only the toolbar's move is refused.
    ScriptedRobot::s_refuseSafeHeight = true;
    // The message box carries the application's name as its title. The exception must end there:
    // the test goes on after trigger() and finds the text both in the box and in the log.
    m_watchdog->expect(QApplication::applicationName(), ModalWatchdog::accept());
    action(QStringLiteral("Safe Height"))->trigger();
    QTRY_VERIFY(m_watchdog->pending().isEmpty());
    QCOMPARE(m_watchdog->messageTexts(),
             QStringList{QStringLiteral("The robot was asked to move outside the platen.")});
    QVERIFY(LogCapture::contains(
        QStringLiteral("Robot exception: The robot was asked to move outside the platen.")));
}

// In the status bar, not in a box: the operator may click on at the edge.
void TestMainWindowRobot::jogAtThePlatenEdgeIsSaid()
{
    QVERIFY(startRobot());
    Robot *robot = m_window->robot();
    QTRY_COMPARE(robot->motionMode(), int(Robot::ManualMode)); // the homing check has run
    const BoundingBox platen = robot->platenBounds();
    // Puts X exactly on the upper limit, so that any further step in that direction would leave
    // the platen.
    robot->goTo(Coordinate(platen.max.x, 50000, 1000), true);
    auto *manual = qobject_cast<ManualView *>(m_window->findDock(QStringLiteral("manual"))->widget());
    QVERIFY(manual);
    QTest::mouseClick(manual->directionButton(0, 2), Qt::LeftButton);
    QCOMPARE(robot->readPosition().x, platen.max.x);
    // Format 'f' with no decimals writes 300000 as "300000"; the default format of arg() would
    // give "3e+05".
    QCOMPARE(
        m_window->statusBar()->currentMessage(),
        QStringLiteral("Jog refused: X is at the edge of the platen (%1 µm)").arg(platen.max.x, 0, 'f', 0));
}

void TestMainWindowRobot::goToSubstrateNeedsGeometry()
{
    QVERIFY(startRobot());
    // A robot alone is not enough: without a calibrated geometry there is no target to go to.
    QVERIFY(!action(QStringLiteral("Go to Substrate"))->isEnabled());

    // A calibration with geometry, read as start-up reads it.
    m_surface->setProperty(QStringLiteral("type"), 1);
    m_surface->setProperty(QStringLiteral("ul"), Coordinate(60000, 70000, 3000).toVariant());
    // The window is taken down first, so none exists while the robot is shut down and the
    // calibration is replaced. The new calibration then has to find the geometry by itself.
    m_window.reset();
    m_hardware->shutdown();
    m_surface = std::make_unique<SurfaceCalibration>();
    QVERIFY(m_surface->hasGeometry());
    m_window = std::make_unique<MainWindow>();
    // Looked up again, because the actions of the previous window were destroyed with it.
    QAction *goTo = action(QStringLiteral("Go to Substrate"));
    // No robot yet.
    QVERIFY(!goTo->isEnabled());
    QVERIFY(startRobot());
    QVERIFY(goTo->isEnabled());
    ScriptedRobot::s_goTos.clear();
    goTo->trigger();
    QCOMPARE(ScriptedRobot::s_goTos.size(), 1);
    // X and Y come from the calibration, but the height is the robot's safe one: the stage goes
    // above the substrate's origin, not down to it.
    const Coordinate origin = m_surface->origin();
    QCOMPARE(ScriptedRobot::s_goTos.first().target,
             Coordinate(origin.x, origin.y, m_window->robot()->safePickupHeight()));
    QVERIFY(!ScriptedRobot::s_goTos.first().direct);

    // Losing the robot turns the action off again, although the geometry is still there.
    m_hardware->shutdown();
    QVERIFY(!goTo->isEnabled());
}

void TestMainWindowRobot::systemTestCorners()
{
    // The points come from a static function of the platen alone, so no robot is started. The box
    // spans X 0 to 300000, Y 0 to 200000 and Z -500 to 40000.
    BoundingBox platen;
    platen.unite(Coordinate(0, 0, -500));
    platen.unite(Coordinate(300000, 200000, 40000));
    const QList<Coordinate> points = MainWindow::systemTestPoints(platen);
    QCOMPARE(points.size(), 23);
    // The corners lie 1000 inside the platen: X 1000 and 299000, Y 1000 and 199000, and at the top
    // 40000 - 1000 = 39000. The lower height is the platen's own minimum of -500, without a
    // margin.
    const Coordinate p0(1000, 1000, 39000);
    QCOMPARE(points.first(), p0);
    QCOMPARE(points.at(1), Coordinate(1000, 199000, 39000));
    QCOMPARE(points.at(2), Coordinate(299000, 199000, 39000));
    QCOMPARE(points.at(5), Coordinate(1000, 1000, -500));
    // The list ends below P0 and not on it, so a further round can go on with the second entry.
    QCOMPARE(points.last(), Coordinate(1000, 1000, -500));
    for (const Coordinate &point : points) {
        QVERIFY(point.x >= 1000 && point.x <= 299000);
        QVERIFY(point.y >= 1000 && point.y <= 199000);
        QVERIFY(point.z == -500 || point.z == 39000);
    }
}

void TestMainWindowRobot::systemTestRunsUntilCancel()
{
    QVERIFY(startRobot());
    Robot *robot = m_window->robot();
    // Cancel stops before anything moves.
    m_watchdog->expect(QStringLiteral("System Test"), ModalWatchdog::press(QMessageBox::Cancel));
    action(QStringLiteral("systemTest"))->trigger();
    QVERIFY(ScriptedRobot::s_goTos.isEmpty());

    // OK: round after round until Cancel, then home.
    m_watchdog->expect(QStringLiteral("System Test"), ModalWatchdog::press(QMessageBox::Ok));
    QString text;
    // Clicks Cancel inside the 30th move. One round has 23 targets, so the test is in its second
    // by then. The move home that follows makes the count 31, and the hook leaves that one alone.
    ScriptedRobot::s_afterGoTo = [this, &text] {
        if (ScriptedRobot::s_goTos.size() != 30)
            return;
        for (ProgressView *view : m_window->findChildren<ProgressView *>()) {
            text = view->text();
            view->cancelButton()->click();
        }
    };
    action(QStringLiteral("systemTest"))->trigger();
    QCOMPARE(text, QStringLiteral("Performing system test..."));
    const QList<Coordinate> points = MainWindow::systemTestPoints(robot->platenBounds());
    const QList<ScriptedRobot::GoTo> moves = ScriptedRobot::s_goTos;
    // 30 waypoints and the trip home: no waypoint follows once Cancel has been clicked.
    QCOMPARE(moves.size(), 31);
    for (int i = 0; i < 30; ++i) {
        QVERIFY(moves.at(i).direct);
        // The list is gone through again after its 22 waypoints, P0 not repeated.
        const int index = i == 0 ? 0 : (i - 1) % 22 + 1;
        // Move 0 is P0 and moves 1 to 22 are entries 1 to 22. Move 23 gives 22 % 22 + 1 = 1, the
        // start of the second round, and move 29 gives entry 7.
        QCOMPARE(moves.at(i).target, points.at(index));
    }
    QCOMPARE(moves.last().target, robot->homePosition());
    QVERIFY(!moves.last().direct);
    QVERIFY(m_window->findChildren<ProgressView *>().isEmpty());
}

void TestMainWindowRobot::hardwareDialogReinitialises()
{
    // The configuration was reset and names no robot, so the one found below must come from the
    // choice in the dialog.
    QVERIFY(!m_window->robot());
    // Runs while the dialog is open and trigger() is waiting for it. If a check fails in here,
    // accept() is not reached.
    m_watchdog->expect(QStringLiteral("Hardware"), [](QWidget *widget) {
        auto *dialog = qobject_cast<HardwareDialog *>(widget);
        QVERIFY(dialog);
        QVERIFY(dialog->selectEntry(QStringLiteral("Virtual")));
        dialog->accept();
    });
    action(QStringLiteral("hardware"))->trigger();
    QVERIFY(m_window->robot());
    QVERIFY(m_window->toolBar()->isEnabled());

    // A choice that brings no robot: "Hardware not found.", and the robot actions go off.
    m_watchdog->expect(QStringLiteral("Hardware"), [](QWidget *widget) {
        auto *dialog = qobject_cast<HardwareDialog *>(widget);
        QVERIFY(dialog->selectEntry(QStringLiteral("(no robot)")));
        dialog->accept();
    });
    // Two windows follow from one trigger: the dialog, then the box titled with the application's
    // name that reports the missing hardware.
    m_watchdog->expect(QApplication::applicationName(), ModalWatchdog::accept());
    action(QStringLiteral("hardware"))->trigger();
    QVERIFY(m_watchdog->pending().isEmpty());
    QVERIFY(m_watchdog->messageTexts().contains(QStringLiteral("Hardware not found.")));
    QVERIFY(!m_window->robot());
    QVERIFY(!m_window->toolBar()->isEnabled());
}

void TestMainWindowRobot::robotSettingsEndsInManualMode()
{
    QVERIFY(startRobot());
    // Leaves manual mode, so that finding it again below means something. The editor is rejected,
    // which shows that the mode does not depend on changed settings.
    m_window->robot()->setMotionMode(Robot::PrintingMode);
    m_watchdog->expect(QStringLiteral("Settings Editor"), ModalWatchdog::reject());
    action(QStringLiteral("robotSettings"))->trigger();
    QVERIFY(m_watchdog->pending().isEmpty());
    QCOMPARE(m_window->robot()->motionMode(), int(Robot::ManualMode));
}

void TestMainWindowRobot::desktopActions()
{
    QList<QUrl> opened;
    QStringList started;
    MainWindow::setUrlOpener([&opened](const QUrl &url) {
        opened << url;
        return true;
    });
    MainWindow::setProgramStarter([&started](const QString &program, const QStringList &arguments) {
        // Program and arguments are joined by '|'; without arguments the entry ends in the bar.
        started << program + QLatin1Char('|') + arguments.join(QLatin1Char(' '));
        return true;
    });

    // The log folder is the folder of the log file this run writes, wherever that is.
    const QString logs = TestEnvironment::instance()->filePath(QStringLiteral("logs"));
    // The folder has to exist, as canonicalFilePath() returns an empty string for a missing path.
    // The log file itself is not created.
    QVERIFY(QDir().mkpath(logs));
    const QByteArray previousLog = qgetenv("VELLACOR_LOG_FILE");
    qputenv("VELLACOR_LOG_FILE", QDir(logs).filePath(QStringLiteral("Vellacor.log")).toLocal8Bit());
    action(QStringLiteral("openLogFolder"))->trigger();
    // Put back before the checks, since a failing one leaves the function at once and would keep
    // the changed path for later tests.
    qputenv("VELLACOR_LOG_FILE", previousLog);
    QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(QFileInfo(logs).canonicalFilePath())});
    QVERIFY(m_window->statusBar()->currentMessage().contains(QFileInfo(logs).canonicalFilePath()));

    // A file shows its folder; a path that does not exist opens nothing and says so, and so
    // does a folder no file manager opens (the API documentation, not installed here).
    opened.clear();
    const QString file = TestEnvironment::instance()->filePath(QStringLiteral("shown.txt"));
    // Creates an empty file; the temporary QFile closes it at the end of the statement.
    QFile(file).open(QIODevice::WriteOnly);
    m_window->showInExplorer(file);
    m_watchdog->expect(QStringLiteral("Show Folder"), ModalWatchdog::accept());
    m_window->showInExplorer(TestEnvironment::instance()->filePath(QStringLiteral("no/such/thing")));
    // Just one entry, the folder of the existing file: the missing path opened nothing.
    QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(QFileInfo(file).canonicalPath())});
    QVERIFY(m_watchdog->messageTexts().join(QString()).contains(QStringLiteral("does not exist")));
    // False stands for a desktop on which nothing can open the folder.
    MainWindow::setUrlOpener([](const QUrl &) { return false; });
    m_watchdog->expect(QStringLiteral("Show Folder"), ModalWatchdog::accept());
    m_window->showInExplorer(file);
    QVERIFY(m_watchdog->messageTexts().join(QString()).contains(QStringLiteral("No file manager")));
    m_watchdog->expect(QStringLiteral("Show Folder"), ModalWatchdog::accept());
    action(QStringLiteral("openApiDocumentation"))->trigger();
    QVERIFY(m_watchdog->pending().isEmpty());

    // Find Surface without the electronics board says why nothing was found.
    QVERIFY(startRobot());
    // This test puts no electronics emulator on the bus, so the search cannot take place and has
    // to say so.
    m_watchdog->expect(QStringLiteral("Find Surface"), ModalWatchdog::accept());
    action(QStringLiteral("Find Surface"))->trigger();
    QVERIFY(m_watchdog->pending().isEmpty());
    QVERIFY2(m_watchdog->messageTexts().last().contains(QStringLiteral("electronics board")),
             qPrintable(m_watchdog->messageTexts().last()));

    // The camera program starts only when it stands beside ours.
    MainWindow::setProgramDirectory(TestEnvironment::instance()->root());
    const QString lumitra = MainWindow::lumitraPath();
    // The first launch is meant to find no program, so a file left at that path would spoil it.
    QVERIFY(!QFile::exists(lumitra));
    QVERIFY(startRobot());
    action(QStringLiteral("Launch Lumitra"))->trigger();
    QVERIFY(started.isEmpty());
    QVERIFY(m_window->statusBar()->currentMessage().contains(QStringLiteral("camera program was not found")));
    {
        // The inner block closes the file before the launch, and the owner's execute permission
        // makes it a program that could be started.
        QFile program(lumitra);
        QVERIFY(program.open(QIODevice::WriteOnly));
        program.setPermissions(program.permissions() | QFileDevice::ExeOwner);
    }
    action(QStringLiteral("Launch Lumitra"))->trigger();
    // Removed before the comparison, so that it does not stay behind when that fails.
    QFile::remove(lumitra);
    QCOMPARE(started, QStringList{lumitra + QLatin1Char('|')});

    // About: name, version, build time.
    m_watchdog->expect(QStringLiteral("About Vellacor"), ModalWatchdog::accept());
    action(QStringLiteral("about"))->trigger();
    QVERIFY(m_watchdog->pending().isEmpty());
    const QStringList lines = m_watchdog->messageTexts().last().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines.first().startsWith(QStringLiteral("Vellacor 2.7.8")));
    // The last line must be the build time alone: eight digits, a dot, six digits.
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{8}\\.\\d{6}$")).match(lines.last()).hasMatch());
}

// The class with Q_OBJECT is defined in a source file, so its moc output has to be included here,
// after the definition.
VELLACOR_TEST_MAIN(TestMainWindowRobot)
#include "tst_mainwindow_robot.moc"
