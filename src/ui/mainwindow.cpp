/*
 * Builds the main window and keeps it in step with the hardware, the settings and its docks. The
 * constructor creates the log view and undo stack first, then the tool bar, docks, menus and
 * status bar, since the menus use the first two and hardwareChanged() updates all the rest. From
 * then on Hardware::changed and Config::changed drive the updates. The static command functions
 * pass to UndoHistory, which works on this window's stack. The dock list m_docks links each dock
 * to its entry in the Window menu.
 */
#include "mainwindow.h"

#include "command.h"
#include "config.h"
#include "hardware.h"
#include "logview.h"
#include "prefsdialog.h"
#include "progressview.h"
#include "project.h"
#include "relaycontrol.h"
#include "relayview.h"
#include "robot.h"

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStackedLayout>
#include <QStatusBar>
#include <QTabBar>
#include <QToolBar>
#include <QUndoStack>
#include <QVBoxLayout>

#include <algorithm>

// Static because pushCommand() and the macro functions are called without a window, as in
// SettingsEditor::accept(). The QPointer turns null by itself when the window deletes the stack.
QPointer<QUndoStack> MainWindow::s_undoStack;

MainWindow::MainWindow()
{
    setAcceptDrops(true);
    updateTitle();

    // Must exist before createMenus(), which connects "Clear Log" to it.
    m_logView = new LogView(this);
    addDock(m_logView, tr("Log"), QStringLiteral("log"), Qt::BottomDockWidgetArea);

    // The central area: the tab bar over a stack of the robot deck (index 0) and the pattern
    // viewer (index 1).
    auto *central = new QWidget(this);
    auto *centralLayout = new QVBoxLayout(central);
    centralLayout->setContentsMargins(0, 0, 0, 0);
    centralLayout->setSpacing(0);
    m_tabBar = new QTabBar(central);
    m_tabBar->setObjectName(QStringLiteral("tabs"));
    m_tabBar->addTab(tr("Robot"));
    centralLayout->addWidget(m_tabBar);
    m_central = new QStackedLayout;
    centralLayout->addLayout(m_central, 100);
    m_robotView = new QWidget(central);
    m_robotView->setObjectName(QStringLiteral("robotView"));
    m_patternViewer = new QWidget(central);
    m_patternViewer->setObjectName(QStringLiteral("patternViewer"));
    m_central->addWidget(m_robotView);
    m_central->addWidget(m_patternViewer);
    setCentralWidget(central);

    // Created before createMenus(), which asks the stack for its Undo and Redo actions. Undo and
    // the commands pushed through UndoHistory have to share this one stack.
    s_undoStack = new QUndoStack(this);
    UndoHistory::setStack(s_undoStack);

    createToolBar();
    createDocks();
    createMenus();
    createStatusBar();

    if (Hardware *hardware = Hardware::instance())
        connect(hardware, &Hardware::changed, this, &MainWindow::hardwareChanged);
    // The signal reports later changes only, so the present state is taken over by hand. This call
    // also fills the Window menu for the first time, and it needs the tool bar, the menu actions
    // and the relay label to exist.
    hardwareChanged();
    m_tabBar->setCurrentIndex(0);
    m_central->setCurrentIndex(0);
    m_print->setEnabled(false);

    // Connected after the menus are built, because settingChanged() leads to m_debug and the
    // status bar.
    if (Config *config = Config::instance())
        connect(config, &Config::changed, this, &MainWindow::settingChanged);
}

MainWindow::~MainWindow()
{
    // Docks hide while QWidget's destructor takes the children down, after the dock list is
    // gone; their visibility must no longer reach it.
    for (const DockEntry &entry : qAsConst(m_docks))
        disconnect(entry.dock, nullptr, this, nullptr);
    // The stack dies with the window; the history must not hand it out any longer.
    UndoHistory::setStack(nullptr);
}

void MainWindow::pushCommand(Command *command)
{
    UndoHistory::push(command);
}

// Each call needs a matching endMacro(); commands pushed in between are undone together.
void MainWindow::beginMacro(const QString &text)
{
    UndoHistory::beginMacro(text);
}

void MainWindow::endMacro()
{
    UndoHistory::endMacro();
}

Robot *MainWindow::robot() const
{
    return m_robot;
}

// Null before a window has been built and again after it is gone.
QUndoStack *MainWindow::undoStack()
{
    return s_undoStack;
}

bool MainWindow::isLongOperationRunning()
{
    return ProgressView::isLongOperationRunning();
}

// The window owns the action, so it lives on whether or not a menu shows it; menu may be null.
QAction *MainWindow::newAction(QMenu *menu, const QString &text, const QKeySequence &shortcut)
{
    auto *action = new QAction(text, this);
    // A standard key can be empty on some platforms, as Quit is on Windows. The action then simply
    // has no shortcut.
    if (!shortcut.isEmpty())
        action->setShortcut(shortcut);
    if (menu)
        menu->addAction(action);
    return action;
}

// The name becomes the dock's object name, which findDock() searches for and the Window menu
// stores with its action, so it must be unique among the docks.
QDockWidget *MainWindow::addDock(QWidget *view, const QString &title, const QString &name,
                                 Qt::DockWidgetArea area)
{
    auto *dock = new QDockWidget(title, this);
    dock->setObjectName(name);
    dock->setWidget(view);
    addDockWidget(area, dock);
    // The action stays null until rebuildWindowMenu() creates it. A dock added later shows up in
    // the Window menu only after the next rebuild.
    m_docks.append({nullptr, dock});
    // Check marks follow docks closed by their own buttons; signals blocked, so no toggle is
    // fed back into the dock.
    connect(dock, &QDockWidget::visibilityChanged, this, [this, dock](bool visible) {
        // The entry is searched by its dock each time, since rebuildWindowMenu() sorts the list
        // and replaces the actions; a reference kept from here would point to the wrong entry.
        for (const DockEntry &entry : qAsConst(m_docks)) {
            if (entry.dock == dock && entry.action) {
                // Qt also reports a dock as not visible when another tab covers it. Without the
                // blocker, unchecking the action would then run its toggled handler and really
                // hide the dock.
                const QSignalBlocker blocker(entry.action);
                entry.action->setChecked(visible);
            }
        }
    });
    return dock;
}

void MainWindow::createToolBar()
{
    m_toolBar = new QToolBar(tr("Tools"), this);
    m_toolBar->setObjectName(QStringLiteral("tools"));
    m_toolBar->setMovable(false);
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_toolBar->setIconSize(QSize(32, 32));
    addToolBar(Qt::TopToolBarArea, m_toolBar);

    // Creates one button; the visible text also serves as the action's object name.
    auto tool = [this](const QString &text, const QString &icon) {
        QAction *action = m_toolBar->addAction(QIcon(icon), text);
        action->setObjectName(text);
        return action;
    };
    QAction *home = tool(tr("Home"), QStringLiteral(":Home"));
    home->setToolTip(tr("Home"));
    home->setShortcut(QKeySequence(Qt::Key_Home));
    m_goToSubstrate = tool(tr("Go to Substrate"), QStringLiteral(":Go to Surface"));
    m_toolBar->addSeparator();
    QAction *safeHeight = tool(tr("Safe Height"), QStringLiteral(":Safe Height"));
    safeHeight->setToolTip(tr("Backspace"));
    safeHeight->setShortcut(QKeySequence(Qt::Key_Backspace));
    QAction *findSurface = tool(tr("Find Surface"), QStringLiteral(":Find Surface"));
    findSurface->setToolTip(tr("Ctrl/Cmd+F"));
    findSurface->setShortcut(QKeySequence(QStringLiteral("Ctrl+F")));
    m_toolBar->addSeparator();
    QAction *dispenser = tool(tr("Dispenser Controls"), QStringLiteral(":Dispenser Control"));
    connect(dispenser, &QAction::triggered, this, [this] { showDock(QStringLiteral("dispenserControls")); });
    QAction *solutions = tool(tr("Solutions"), QStringLiteral(":Solutions"));
    connect(solutions, &QAction::triggered, this, [this] { showDock(QStringLiteral("solutions")); });
    m_toolBar->addSeparator();
    tool(tr("Calibrate Dispenser"), QStringLiteral(":Calibrate Dispenser"));
    QAction *calibrateSurface = tool(tr("Calibrate Surface"), QStringLiteral(":Calibrate Surface"));
    connect(calibrateSurface, &QAction::triggered, this,
            [this] { showDock(QStringLiteral("surfaceCalibration")); });
    m_toolBar->addSeparator();
    tool(tr("Launch Lumitra"), QStringLiteral(":Camera"));
    // "Go to Substrate" needs a surface calibration with geometry and a robot driving X or Y;
    // until the robot actions are wired it stays off.
    m_goToSubstrate->setEnabled(false);
}

void MainWindow::createDocks()
{
    addDock(new RelayView(this), tr("Relay Control"), QStringLiteral("relay"), Qt::BottomDockWidgetArea);
}

void MainWindow::createMenus()
{
    QMenu *file = menuBar()->addMenu(tr("&File"));
    file->setObjectName(QStringLiteral("fileMenu"));
    newAction(file, tr("New"), QKeySequence::New);
    file->addSeparator();
    newAction(file, tr("Open..."), QKeySequence::Open);
    m_recentMenu = file->addMenu(tr("Open Recent"));
    m_recentMenu->setObjectName(QStringLiteral("recentMenu"));
    m_recentMenu->setEnabled(false);
    m_save = newAction(file, tr("Save"), QKeySequence::Save);
    m_saveAs = newAction(file, tr("Save As..."), QKeySequence::SaveAs);
    m_close = newAction(file, tr("Close"), QKeySequence::Close);
    file->addSeparator();
    m_print = newAction(file, tr("Print"), QKeySequence::Print);
    m_print->setEnabled(false);
    file->addSeparator();
    QAction *prefs = newAction(file, tr("Preferences..."));
    prefs->setObjectName(QStringLiteral("preferences"));
    connect(prefs, &QAction::triggered, this, [this] {
        // Lives on the stack for one modal run, so each opening starts with a freshly built
        // dialog.
        PrefsDialog dialog(this);
        dialog.exec();
    });
    file->addSeparator();
    QAction *quit = newAction(file, tr("Quit"), QKeySequence::Quit);
    quit->setObjectName(QStringLiteral("quit"));
    // On macOS this role moves the entry to the application menu.
    quit->setMenuRole(QAction::QuitRole);
    // Goes through close(), so quitting from the menu takes the same path as closing the window by
    // its frame.
    connect(quit, &QAction::triggered, this, &QWidget::close);

    QMenu *edit = menuBar()->addMenu(tr("&Edit"));
    edit->setObjectName(QStringLiteral("editMenu"));
    // The stack keeps the text and the enabled state of both actions up to date, so nothing else
    // here has to.
    QAction *undo = s_undoStack->createUndoAction(this, QString());
    undo->setShortcut(QKeySequence::Undo);
    undo->setObjectName(QStringLiteral("undo"));
    edit->addAction(undo);
    QAction *redo = s_undoStack->createRedoAction(this, QString());
    redo->setShortcut(QKeySequence::Redo);
    redo->setObjectName(QStringLiteral("redo"));
    edit->addAction(redo);
    edit->addSeparator();
    QAction *del = newAction(edit, tr("Delete"), QKeySequence::Delete);
    del->setObjectName(QStringLiteral("delete"));
    del->setEnabled(false);

    QMenu *tools = menuBar()->addMenu(tr("&Tools"));
    tools->setObjectName(QStringLiteral("toolsMenu"));
    newAction(tools, tr("Calibrate Dispenser..."));
    QAction *surface = newAction(tools, tr("Calibrate Surface..."));
    connect(surface, &QAction::triggered, this, [this] { showDock(QStringLiteral("surfaceCalibration")); });
    QAction *axis = newAction(tools, tr("Calibrate Axis..."));
    connect(axis, &QAction::triggered, this, [this] { showDock(QStringLiteral("axisCalibration")); });
    tools->addSeparator();
    m_hardware = newAction(tools, tr("Hardware..."), QKeySequence(QStringLiteral("Shift+Ctrl+H")));
    m_hardware->setObjectName(QStringLiteral("hardware"));
    // Ctrl+Shift+S is the standard Save As on Linux; sharing it would make both ambiguous.
    m_robotSettings = newAction(tools, tr("Robot Settings..."), QKeySequence(QStringLiteral("Shift+Ctrl+R")));
    m_robotSettings->setObjectName(QStringLiteral("robotSettings"));
    m_systemTest = newAction(tools, tr("System Test..."), QKeySequence(QStringLiteral("Ctrl+T")));
    m_systemTest->setObjectName(QStringLiteral("systemTest"));
    tools->addSeparator();
    QAction *clearLog = newAction(tools, tr("Clear Log"));
    clearLog->setObjectName(QStringLiteral("clearLog"));
    connect(clearLog, &QAction::triggered, m_logView, &LogView::clear);
    tools->addSeparator();
    m_debug = newAction(tools, tr("Debug Mode"), QKeySequence(QStringLiteral("Ctrl+D")));
    // This object name is also the settings key written below, and settingChanged() compares
    // against the same "debug". Renaming one without the other breaks the link.
    m_debug->setObjectName(QStringLiteral("debug"));
    m_debug->setCheckable(true);
    // triggered comes from the user, unlike toggled, which setChecked() emits too. When
    // setDebugMode() updates the check mark from the config, nothing is written back.
    connect(m_debug, &QAction::triggered, this, [this](bool checked) {
        if (Config *config = Config::instance())
            config->setValue(m_debug->objectName(), checked);
    });

    // Left empty here; rebuildWindowMenu() fills it with one checkable entry per dock.
    m_windowMenu = menuBar()->addMenu(tr("&Window"));
    m_windowMenu->setObjectName(QStringLiteral("windowMenu"));

    QMenu *help = menuBar()->addMenu(tr("&Help"));
    help->setObjectName(QStringLiteral("helpMenu"));
    newAction(help, tr("Open logfile folder..."));
    help->addSeparator();
    newAction(help, tr("Open API documentation..."));
    help->addSeparator();
    newAction(help, tr("About..."))->setMenuRole(QAction::AboutRole);
}

void MainWindow::createStatusBar()
{
    statusBar()->show();
    m_relayLabel = new QLabel(tr("N/A"), this);
    m_relayLabel->setObjectName(QStringLiteral("relayStatus"));
    m_relayLabel->setToolTip(tr("Relay Status"));
    m_relayLabel->setAlignment(Qt::AlignCenter);
    // A fixed width measured with spaces around the widest text keeps the status bar from shifting
    // as the label changes between N/A, ON and OFF.
    m_relayLabel->setFixedWidth(QFontMetrics(font()).horizontalAdvance(QStringLiteral(" N/A ")));
    statusBar()->addPermanentWidget(m_relayLabel, 0);
}

// Returns the first dock with this object name, or null when there is none.
QDockWidget *MainWindow::findDock(const QString &name) const
{
    for (const DockEntry &entry : m_docks)
        if (entry.dock->objectName() == name)
            return entry.dock;
    return nullptr;
}

void MainWindow::showDock(const QString &name)
{
    // A name without a dock is ignored. show() alone could leave a tabbed dock behind its
    // neighbour, so raise() brings it to the front.
    if (QDockWidget *dock = findDock(name)) {
        dock->show();
        dock->raise();
    }
}

// Throws away the Window menu's dock entries and makes them anew in title order, so that docks
// added since the last call appear. Runs on each hardware change.
void MainWindow::rebuildWindowMenu()
{
    for (DockEntry &entry : m_docks) {
        // Deleting an action also takes it out of the menu and drops its connections. For an entry
        // that has had no action yet this deletes null, which does nothing.
        delete entry.action.data();
        entry.action = nullptr;
    }
    // Sorts m_docks itself, so indexes into it do not survive this call. Docks with equal titles
    // keep their order; "Log" comes before "Relay Control".
    std::stable_sort(m_docks.begin(), m_docks.end(), [](const DockEntry &a, const DockEntry &b) {
        return a.dock->windowTitle() < b.dock->windowTitle();
    });
    for (DockEntry &entry : m_docks) {
        QAction *action = m_windowMenu->addAction(entry.dock->windowTitle());
        action->setCheckable(true);
        // isHidden, not isVisible: a dock counts as shown before the window itself is.
        action->setChecked(!entry.dock->isHidden());
        action->setData(entry.dock->objectName());
        // Connected after the check mark is set, so building the menu neither shows nor hides a
        // dock. The dock is found by the name stored in the action, because entries change places
        // in the list.
        connect(action, &QAction::toggled, this, [this, action](bool checked) {
            if (QDockWidget *dock = findDock(action->data().toString())) {
                dock->setVisible(checked);
                if (checked)
                    dock->raise();
            }
        });
        entry.action = action;
    }
}

// Brings robot, Window menu and relay in line with Hardware. It may run repeatedly with nothing
// changed, and without Hardware it treats robot and relay as absent.
void MainWindow::hardwareChanged()
{
    Hardware *hardware = Hardware::instance();
    setRobot(hardware ? hardware->robot() : nullptr);
    rebuildWindowMenu();
    RelayControl *relay = hardware ? hardware->relay() : nullptr;
    // Only a different relay is reconnected. Connecting the same one again would run
    // updateRelayStatus() twice for each state change.
    if (relay != m_relay) {
        if (m_relay)
            disconnect(m_relay, &RelayControl::stateChanged, this, &MainWindow::updateRelayStatus);
        m_relay = relay;
        if (m_relay)
            connect(m_relay, &RelayControl::stateChanged, this, &MainWindow::updateRelayStatus);
    }
    // Called even for an unchanged relay: a newly connected signal says nothing about the present
    // state, and a relay that went away must turn the label to N/A.
    updateRelayStatus();
}

void MainWindow::setRobot(Robot *robot)
{
    if (robot != m_robot)
        m_robot = robot;
    const bool present = robot != nullptr;
    // Switches the whole tool bar, but an action disabled on its own, such as "Go to Substrate",
    // stays off when a robot appears. The "Hardware..." entry is left alone, so it remains usable
    // without a robot.
    m_toolBar->setEnabled(present);
    m_robotSettings->setEnabled(present);
    m_systemTest->setEnabled(present);
}

void MainWindow::updateRelayStatus()
{
    // The state is asked for only while the relay is connected, so OFF means a known state and N/A
    // an unknown one.
    if (!m_relay || !m_relay->isConnected())
        m_relayLabel->setText(tr("N/A"));
    else
        m_relayLabel->setText(m_relay->state() ? tr("ON") : tr("OFF"));
}

void MainWindow::updateTitle()
{
    const Project *project = Project::instance();
    // A missing project and a project with an empty path both show as UNSAVED.
    const QString path = project ? project->path() : QString();
    setWindowTitle(QStringLiteral("Vellacor: %1").arg(path.isEmpty() ? tr("UNSAVED") : path));
}

void MainWindow::settingChanged(const QString &key)
{
    // Called for each changed key; the others need no action in this window.
    if (key == QLatin1String("debug"))
        setDebugMode();
}

void MainWindow::setDebugMode()
{
    Config *config = Config::instance();
    // Reads the setting back instead of trusting the menu, so the check mark is right whoever
    // changed the value. Without a config it is cleared.
    m_debug->setChecked(config && config->value(QStringLiteral("debug")).toBool());
    // Shown without a timeout, so the message stays until another replaces or clears it.
    statusBar()->showMessage(tr("Debug mode: %1").arg(m_debug->isChecked() ? tr("ENABLED") : tr("DISABLED")));
}
