// The main window's frame: toolbar, menus, undo stack, Window menu, debug mode, shortcuts, the
// robot-dependent enabling and the relay indicator, driven through its actions.

#include "command.h"
#include "config.h"
#include "emulatedbus.h"
#include "hardware.h"
#include "logger.h"
#include "logview.h"
#include "mainwindow.h"
#include "modalwatchdog.h"
#include "patternviewer.h"
#include "project.h"
#include "relaycontrol.h"
#include "relayemulator.h"
#include "relayview.h"
#include "robotview.h"
#include "solutionplatedock.h"
#include "surfacecalibration.h"
#include "testenvironment.h"

#include <QDockWidget>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QStatusBar>
#include <QTabBar>
#include <QToolBar>
#include <QUndoStack>

#include <memory>

// Builds a whole MainWindow for each test and drives it through its actions, menus and docks.
// init() creates the logger, hardware, surface calibration and project before the window, and
// cleanup() destroys them in reverse, so the window does not outlive them. They are not passed to
// the window; tests change Hardware, Config or Logger from outside and then check how the window
// reacts. Actions are looked up by their text or by object name, and the window is shown only
// where a test checks visibility.
class TestMainWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void frame();
    void undoStackIsTheHistory();
    void robotEnablesTheRobotActions();
    void windowMenuSortedAndFollowsDocks();
    void deleteNeverEnabled();
    void debugMode();
    void shortcutsAreUnambiguous();
    void relayIndicatorAndView();
    void preferencesAndQuit();
    void docksAndCentralViews();

private:
    QAction *action(const QString &text) const;
    QStringList menuTexts(QMenu *menu) const;

    // The members are declared in the order init() creates them. C++ destroys members in reverse,
    // so the window would go first even without cleanup().
    std::unique_ptr<Logger> m_logger;
    std::unique_ptr<Hardware> m_hardware;
    std::unique_ptr<SurfaceCalibration> m_surface;
    std::unique_ptr<Project> m_project;
    std::unique_ptr<MainWindow> m_window;
};

void TestMainWindow::initTestCase()
{
    EmulatedBus::install();
}

void TestMainWindow::init()
{
    TestEnvironment::instance()->resetConfig();
    // The bus is installed once for the whole run, so relays added by an earlier test have to be
    // removed here.
    EmulatedBus::instance()->clear();
    m_logger = std::make_unique<Logger>();
    m_hardware = std::make_unique<Hardware>();
    m_surface = std::make_unique<SurfaceCalibration>();
    m_project = std::make_unique<Project>();
    m_window = std::make_unique<MainWindow>();
}

void TestMainWindow::cleanup()
{
    // undoStackIsTheHistory() has already destroyed its window by now; resetting an empty
    // unique_ptr does nothing.
    m_window.reset();
    m_project.reset();
    m_surface.reset();
    m_hardware.reset();
    m_logger.reset();
}

// Returns the first action below the window whose text matches exactly, or null if there is none.
// Callers use the result unchecked, so the text must be complete, dots included: "Calibrate
// Surface" is the toolbar's action and "Calibrate Surface..." the one in the Tools menu.
QAction *TestMainWindow::action(const QString &text) const
{
    for (QAction *a : m_window->findChildren<QAction *>())
        if (a->text() == text)
            return a;
    return nullptr;
}

// Separators become "-", so a comparison covers the grouping of a menu as well as the order of its
// entries.
QStringList TestMainWindow::menuTexts(QMenu *menu) const
{
    QStringList texts;
    for (QAction *a : menu->actions())
        texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return texts;
}

void TestMainWindow::frame()
{
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Vellacor: UNSAVED"));
    QVERIFY(m_window->findDock(QStringLiteral("log")));
    QCOMPARE(m_window->dockWidgetArea(m_window->findDock(QStringLiteral("log"))), Qt::BottomDockWidgetArea);
    QCOMPARE(m_window->tabBar()->count(), 1);
    QCOMPARE(m_window->tabBar()->tabText(0), QStringLiteral("Robot"));

    QToolBar *tools = m_window->toolBar();
    QCOMPARE(tools->objectName(), QStringLiteral("tools"));
    QVERIFY(!tools->isMovable());
    QCOMPARE(tools->iconSize(), QSize(32, 32));
    QCOMPARE(tools->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    QStringList texts;
    for (QAction *a : tools->actions())
        texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    QCOMPARE(texts, (QStringList{"Home", "Go to Substrate", "-", "Safe Height", "Find Surface", "-",
                                 "Dispenser Controls", "Solutions", "-", "Calibrate Dispenser",
                                 "Calibrate Surface", "-", "Launch Lumitra"}));
    QCOMPARE(action("Safe Height")->shortcut(), QKeySequence(Qt::Key_Backspace));
    QCOMPARE(action("Find Surface")->shortcut(), QKeySequence(QStringLiteral("Ctrl+F")));

    QStringList menus;
    for (QAction *a : m_window->menuBar()->actions())
        menus << a->text();
    QCOMPARE(menus, (QStringList{"&File", "&Edit", "&Tools", "&Window", "&Help"}));
    // The indices here and below follow the menu bar order just compared: 0 is File, 2 is Tools, 4
    // is Help. The Window menu depends on the docks and is checked in
    // windowMenuSortedAndFollowsDocks().
    QCOMPARE(menuTexts(m_window->menuBar()->actions().at(0)->menu()),
             (QStringList{"New", "-", "Open...", "Open Recent", "Save", "Save As...", "Close", "-", "Print",
                          "-", "Preferences...", "-", "Quit"}));
    QCOMPARE(menuTexts(m_window->menuBar()->actions().at(2)->menu()),
             (QStringList{"Calibrate Dispenser...", "Calibrate Surface...", "Calibrate Axis...", "-",
                          "Hardware...", "Robot Settings...", "System Test...", "-", "Clear Log", "-",
                          "Debug Mode"}));
    QCOMPARE(menuTexts(m_window->menuBar()->actions().at(4)->menu()),
             (QStringList{"Open logfile folder...", "-", "Open API documentation...", "-", "About..."}));
    QVERIFY(!action("Print")->isEnabled());
    QVERIFY(!m_window->findChild<QMenu *>(QStringLiteral("recentMenu"))->isEnabled());
    // The platform's Save As key, or Ctrl+Shift+S where it names none (Windows, X11 without a
    // desktop's theme, the offscreen platform): never no key at all.
    const QKeySequence saveAs(QKeySequence::SaveAs);
    QCOMPARE(action("Save As...")->shortcut(),
             saveAs.isEmpty() ? QKeySequence(QStringLiteral("Ctrl+Shift+S")) : saveAs);
    QVERIFY(action("Robot Settings...")->shortcut() != action("Save As...")->shortcut());

    QCOMPARE(m_window->relayStatusLabel()->toolTip(), QStringLiteral("Relay Status"));
    // Hardware exists but has not been initialized, so there is no relay to report on.
    QCOMPARE(m_window->relayStatusLabel()->text(), QStringLiteral("N/A"));

    // "Clear Log" empties the view; new messages keep coming.
    m_logger->addMessage(QtInfoMsg, QStringLiteral("before"));
    action("Clear Log")->trigger();
    m_logger->addMessage(QtInfoMsg, QStringLiteral("after"));
    QCOMPARE(m_window->logView()->text(), QStringLiteral("after"));
}

void TestMainWindow::undoStackIsTheHistory()
{
    QVERIFY(MainWindow::undoStack());
    QCOMPARE(UndoHistory::stack(), MainWindow::undoStack());
    // The count below shows the command landing on the window's QUndoStack. Such a stack owns its
    // commands, so the new needs no matching delete.
    MainWindow::pushCommand(new SetDefaultCommand(QStringLiteral("someKey"), 5));
    QCOMPARE(MainWindow::undoStack()->count(), 1);
    QAction *undo = m_window->findChild<QAction *>(QStringLiteral("undo"));
    QVERIFY(undo->isEnabled());
    undo->trigger();
    // Undoing moves the index from 1 to 0 but leaves the command on the stack for redo, so the
    // index is checked and not the count.
    QCOMPARE(MainWindow::undoStack()->index(), 0);
    // Destroys the window in mid-test, so nothing after this line may use m_window or the undo
    // action found above.
    m_window.reset();
    // The window's stack is gone with it; the history falls back to one of its own.
    QVERIFY(!MainWindow::undoStack());
    QVERIFY(UndoHistory::stack());
}

void TestMainWindow::robotEnablesTheRobotActions()
{
    QVERIFY(!m_window->toolBar()->isEnabled());
    QVERIFY(!action("Robot Settings...")->isEnabled());
    QVERIFY(!action("System Test...")->isEnabled());

    // The window was built in init() without a robot. What follows therefore tests its reaction to
    // the hardware changing, not its state at construction.
    Config::instance()->setValue(QStringLiteral("product"), QStringLiteral("Virtual"));
    QVERIFY(m_hardware->initialize(3));
    QVERIFY(m_window->robot());
    QVERIFY(m_window->toolBar()->isEnabled());
    QVERIFY(action("Robot Settings...")->isEnabled());
    QVERIFY(action("System Test...")->isEnabled());
    // No surface geometry yet.
    QVERIFY(!action("Go to Substrate")->isEnabled());

    m_hardware->shutdown();
    // The window must drop its robot pointer on shutdown, because actions left enabled would have
    // no robot to work on.
    QVERIFY(!m_window->robot());
    QVERIFY(!m_window->toolBar()->isEnabled());
    QVERIFY(!action("System Test...")->isEnabled());
}

void TestMainWindow::windowMenuSortedAndFollowsDocks()
{
    // Added out of order, so a menu that merely kept the order of insertion would not match. The
    // lower-case title separates code-unit order from alphabetical order: "Z" is 90 and "a" is 97,
    // so "alpha lower" comes after "Zeta". Likewise the space (32) in "Solution Settings" puts it
    // before "Solutions".
    m_window->addDock(new QWidget, QStringLiteral("Zeta"), QStringLiteral("zeta"), Qt::LeftDockWidgetArea);
    m_window->addDock(new QWidget, QStringLiteral("Alpha"), QStringLiteral("alpha"), Qt::LeftDockWidgetArea);
    m_window->addDock(new QWidget, QStringLiteral("alpha lower"), QStringLiteral("lower"),
                      Qt::LeftDockWidgetArea);
    m_window->rebuildWindowMenu();
    // Plain code-unit order: capitals first.
    const QStringList expected{"Alpha",
                               "Axis Cant Calibration",
                               "Diagnostics",
                               "Dispenser Controls",
                               "Humidity Control",
                               "Log",
                               "Manual Controls",
                               "Pattern",
                               "Positions",
                               "Relay Control",
                               "Solution Plates",
                               "Solution Settings",
                               "Solutions",
                               "Surface Cant Calibration",
                               "Zeta",
                               "alpha lower"};
    QCOMPARE(menuTexts(m_window->windowMenu()), expected);
    // A dock counts as visible only while its window is shown, so the checks on closing and
    // reopening need the window on screen.
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));

    // The comparison above has proved that menu and list agree, so a position in the list, here
    // 14, is also a position in the menu.
    const int zetaIndex = expected.indexOf(QStringLiteral("Zeta"));
    QAction *zeta = m_window->windowMenu()->actions().at(zetaIndex);
    // The entry carries the dock's object name, the same key that findDock() takes.
    QCOMPARE(zeta->data().toString(), QStringLiteral("zeta"));
    QVERIFY(zeta->isChecked());
    QDockWidget *dock = m_window->findDock(QStringLiteral("zeta"));
    // Closing the dock itself tests the path from dock to menu. The two triggers after it test the
    // path from menu to dock, first showing it and then hiding it.
    dock->close();
    QVERIFY(!zeta->isChecked());
    zeta->trigger();
    QVERIFY(dock->isVisible());
    zeta->trigger();
    QVERIFY(!dock->isVisible());

    // A rebuild replaces the entries and keeps one per dock.
    m_window->rebuildWindowMenu();
    QCOMPARE(m_window->windowMenu()->actions().size(), expected.size());
    // The entry is fetched again by index because the rebuild replaced the old actions, so the
    // zeta pointer must not be used any more. The dock was hidden last, and the new entry has to
    // start out unchecked to match.
    QVERIFY(!m_window->windowMenu()->actions().at(zetaIndex)->isChecked());
}

void TestMainWindow::deleteNeverEnabled()
{
    QAction *del = m_window->findChild<QAction *>(QStringLiteral("delete"));
    QVERIFY(!del->isEnabled());
    // A command on the undo stack and a connected robot both enable other actions in this window.
    // Neither may enable this one.
    MainWindow::pushCommand(new SetDefaultCommand(QStringLiteral("k"), 1));
    Config::instance()->setValue(QStringLiteral("product"), QStringLiteral("Virtual"));
    m_hardware->initialize(3);
    QVERIFY(!del->isEnabled());
}

void TestMainWindow::debugMode()
{
    // A stored true does not check the action at start.
    Config::instance()->setValue(QStringLiteral("debug"), true);
    // The window from init() was built before the value was stored, so only a new one can show
    // what happens at start. make_unique runs before the assignment, which means both windows
    // exist for a moment and the old one is destroyed last.
    m_window = std::make_unique<MainWindow>();
    QAction *debug = m_window->findChild<QAction *>(QStringLiteral("debug"));
    QVERIFY(debug->isCheckable());
    QVERIFY(!debug->isChecked());

    debug->trigger();
    QVERIFY(debug->isChecked());
    // The value was already true: no change, no message.
    QCOMPARE(Config::instance()->value(QStringLiteral("debug")), QVariant(true));
    debug->trigger();
    // This trigger does change the stored value, from true to false, so the status message
    // appears.
    QCOMPARE(Config::instance()->value(QStringLiteral("debug")), QVariant(false));
    QCOMPARE(m_window->statusBar()->currentMessage(), QStringLiteral("Debug mode: DISABLED"));

    // A change from elsewhere (an imported settings file) follows into the action.
    Config::instance()->setValue(QStringLiteral("debug"), true);
    QVERIFY(debug->isChecked());
    QCOMPARE(m_window->statusBar()->currentMessage(), QStringLiteral("Debug mode: ENABLED"));
}

void TestMainWindow::shortcutsAreUnambiguous()
{
    // Maps each key sequence to the texts of the actions that use it; two owners make the key
    // ambiguous. findChildren() searches recursively, so actions inside menus and docks take part.
    // A failure prints the key followed by its owners.
    QMap<QString, QStringList> owners;
    for (QAction *a : m_window->findChildren<QAction *>())
        for (const QKeySequence &key : a->shortcuts())
            owners[key.toString()] << a->text();
    for (auto it = owners.cbegin(); it != owners.cend(); ++it)
        QVERIFY2(it.value().size() == 1, qPrintable(it.key() + QStringLiteral(": ") + it.value().join(", ")));
    QVERIFY(action("Robot Settings...")->shortcut() != QKeySequence(QKeySequence::SaveAs));
    // GNOME's and KDE's Save As, whatever the platform theme of the test run binds.
    QVERIFY(action("Robot Settings...")->shortcut() != QKeySequence(QStringLiteral("Ctrl+Shift+S")));
    // An action with no shortcut at all would pass the two inequality checks above, so this one
    // rules that out.
    QVERIFY(!action("Robot Settings...")->shortcut().isEmpty());
}

void TestMainWindow::relayIndicatorAndView()
{
    // The bus takes ownership of the emulator; the returned pointer stays usable until the bus is
    // cleared in the next init().
    auto *relay = EmulatedBus::instance()->add(std::make_unique<RelayEmulator>());
    // The return value is left unchecked, since no robot was chosen for this test. The line below
    // checks the relay itself.
    m_hardware->initialize(0);
    QVERIFY(m_hardware->relay() && m_hardware->relay()->isConnected());
    QCOMPARE(m_window->relayStatusLabel()->text(), QStringLiteral("OFF"));

    auto *view = m_window->findDock(QStringLiteral("relay"))->findChild<RelayView *>();
    QVERIFY(view);
    QVERIFY(view->isEnabled());
    QCOMPARE(view->stateLabel()->text(), QStringLiteral("OFF"));
    // One click has to reach three places: the emulated board, the label in the dock and the
    // indicator in the main window.
    view->toggleButton()->click();
    QVERIFY(relay->isOn());
    QCOMPARE(view->stateLabel()->text(), QStringLiteral("ON"));
    QCOMPARE(m_window->relayStatusLabel()->text(), QStringLiteral("ON"));

    // Without a relay: disabled view that keeps its last text, indicator "N/A".
    m_hardware->shutdown();
    QVERIFY(!view->isEnabled());
    QCOMPARE(view->stateLabel()->text(), QStringLiteral("ON"));
    QCOMPARE(m_window->relayStatusLabel()->text(), QStringLiteral("N/A"));
}

void TestMainWindow::preferencesAndQuit()
{
    ModalWatchdog watchdog;
    // The answer is registered before the action is triggered, because trigger() does not return
    // until the modal dialog has been closed. Both lists are checked afterwards: one dialog
    // answered, none unexpected.
    watchdog.expect(QStringLiteral("Preferences"), ModalWatchdog::reject());
    m_window->show();
    action("Preferences...")->trigger();
    QCOMPARE(watchdog.answered(), QStringList{QStringLiteral("Preferences")});
    QVERIFY2(watchdog.unexpected().isEmpty(), qPrintable(watchdog.unexpected().join(", ")));

    m_window->findChild<QAction *>(QStringLiteral("quit"))->trigger();
    // Quitting closes the window but does not end the test process, so the result can be read from
    // its visibility. That is why the window was shown earlier.
    QVERIFY(!m_window->isVisible());
}

void TestMainWindow::docksAndCentralViews()
{
    // One expected dock: the object name for findDock(), the title the user sees, the area, and
    // whether it starts hidden.
    struct Dock
    {
        const char *name;
        const char *title;
        Qt::DockWidgetArea area;
        bool hidden;
    };
    const Dock docks[] = {
        {"log", "Log", Qt::BottomDockWidgetArea, false},
        {"manual", "Manual Controls", Qt::LeftDockWidgetArea, false},
        {"positions", "Positions", Qt::LeftDockWidgetArea, false},
        {"solutions", "Solutions", Qt::RightDockWidgetArea, false},
        {"solutionSettings", "Solution Settings", Qt::RightDockWidgetArea, false},
        {"solutionPlates", "Solution Plates", Qt::RightDockWidgetArea, false},
        {"surfaceCalibration", "Surface Cant Calibration", Qt::RightDockWidgetArea, true},
        {"axisCalibration", "Axis Cant Calibration", Qt::RightDockWidgetArea, true},
        // With the solution panels: the bottom row has no room for a sixth title at 1366 pixels.
        {"pattern", "Pattern", Qt::RightDockWidgetArea, false},
        {"dispenserControls", "Dispenser Controls", Qt::BottomDockWidgetArea, false},
        {"diagnostics", "Diagnostics", Qt::BottomDockWidgetArea, false},
        {"humidity", "Humidity Control", Qt::BottomDockWidgetArea, false},
        {"relay", "Relay Control", Qt::BottomDockWidgetArea, false},
    };
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    for (const Dock &expected : docks) {
        QDockWidget *dock = m_window->findDock(QLatin1String(expected.name));
        QVERIFY2(dock, expected.name);
        QCOMPARE(dock->windowTitle(), QLatin1String(expected.title));
        QCOMPARE(m_window->dockWidgetArea(dock), expected.area);
        // isHidden() reads the dock's own hidden flag, which does not depend on whether the main
        // window is shown.
        QCOMPARE(dock->isHidden(), expected.hidden);
    }
    // The dock itself must be a SolutionPlateDock here, unlike the relay dock, whose view is
    // searched for among its children.
    QVERIFY(qobject_cast<SolutionPlateDock *>(m_window->findDock(QStringLiteral("solutionPlates"))));
    // tabifiedDockWidgets() returns the other docks in the same tab group, not the dock passed in.
    const QList<QDockWidget *> tabbed =
        m_window->tabifiedDockWidgets(m_window->findDock(QStringLiteral("humidity")));
    QVERIFY(tabbed.contains(m_window->findDock(QStringLiteral("diagnostics"))));
    QVERIFY(tabbed.contains(m_window->findDock(QStringLiteral("relay"))));
    QVERIFY(m_window->tabifiedDockWidgets(m_window->findDock(QStringLiteral("solutionSettings")))
                .contains(m_window->findDock(QStringLiteral("pattern"))));

    // The calibration docks come up through the actions that name them.
    action("Calibrate Surface")->trigger();
    QVERIFY(m_window->findDock(QStringLiteral("surfaceCalibration"))->isVisible());
    action("Calibrate Axis...")->trigger();
    QVERIFY(m_window->findDock(QStringLiteral("axisCalibration"))->isVisible());
    // Hidden again so that the menu action has something to do; the toolbar action had already
    // opened this dock.
    m_window->findDock(QStringLiteral("surfaceCalibration"))->hide();
    action("Calibrate Surface...")->trigger();
    QVERIFY(m_window->findDock(QStringLiteral("surfaceCalibration"))->isVisible());

    // The robot deck and the pattern viewer share the central area.
    QVERIFY(m_window->robotView());
    QVERIFY(m_window->patternViewer());
    // Page 0 is the robot deck. Of the two central views only the current page is visible, which
    // can be checked because the window was shown above.
    QCOMPARE(m_window->centralIndex(), 0);
    QVERIFY(m_window->robotView()->isVisible());
    QVERIFY(!m_window->patternViewer()->isVisible());
}

VELLACOR_TEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
