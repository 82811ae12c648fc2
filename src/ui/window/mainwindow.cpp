#include "mainwindow.h"

#include "axiscalibrationview.h"
#include "boundingbox.h"
#include "command.h"
#include "config.h"
#include "coordinate.h"
#include "diagnosticsview.h"
#include "dispensercalibrationdialog.h"
#include "dispensercalibrationview.h"
#include "dispensercontents.h"
#include "dispensercontrolsview.h"
#include "editingkeyguard.h"
#include "electronics.h"
#include "hardware.h"
#include "hardwaredialog.h"
#include "humidityview.h"
#include "logger.h"
#include "logview.h"
#include "manualview.h"
#include "pattern.h"
#include "patterninfoview.h"
#include "patternviewer.h"
#include "positionsview.h"
#include "prefsdialog.h"
#include "printdialog.h"
#include "printer.h"
#include "progressview.h"
#include "project.h"
#include "quitsignalwatcher.h"
#include "relaycontrol.h"
#include "relayview.h"
#include "robot.h"
#include "robotview.h"
#include "settingseditor.h"
#include "settingsfileimport.h"
#include "solutionlistview.h"
#include "solutionplatedock.h"
#include "solutionsettingsview.h"
#include "surfacecalibration.h"
#include "surfacecalibrationview.h"
#include "surfacefinder.h"
#include "version.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPainterPath>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QStackedLayout>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabBar>
#include <QTimer>
#include <QToolBar>
#include <QUndoStack>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <memory>

QPointer<QUndoStack> MainWindow::s_undoStack;

namespace {
MainWindow::UrlOpener g_urlOpener;
MainWindow::ProgramStarter g_programStarter;

bool openUrl(const QUrl &url)
{
    return g_urlOpener ? g_urlOpener(url) : QDesktopServices::openUrl(url);
}

bool startDetached(const QString &program, const QStringList &arguments)
{
    return g_programStarter ? g_programStarter(program, arguments)
                            : QProcess::startDetached(program, arguments);
}

// The user settings store of the running program (the root Config's), or null.
QSettings *userSettings()
{
    Config *config = Config::instance();
    return config ? config->settings() : nullptr;
}

// Draws the travelled path into the pattern viewer: every move without dispensing starts it
// afresh. Points are in pattern micrometres, the viewer's own space; z is ignored.
class PrintingDelegate : public Printer::Delegate
{
public:
    explicit PrintingDelegate(PatternViewer *viewer)
        : m_viewer(viewer)
    {
    }
    void moveTo(const Coordinate &point) override
    {
        m_path = QPainterPath();
        m_path.moveTo(point.x, point.y);
        if (m_viewer)
            m_viewer->setPath(m_path);
    }
    void lineTo(const Coordinate &point) override
    {
        m_path.lineTo(point.x, point.y);
        if (m_viewer)
            m_viewer->setPath(m_path);
    }

private:
    QPointer<PatternViewer> m_viewer;
    QPainterPath m_path;
};
} // namespace

MainWindow::MainWindow()
{
    RemoteWindow::setInstance(this);
    setAcceptDrops(true);
    updateTitle();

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
    setCentralWidget(central);

    s_undoStack = new QUndoStack(this);
    UndoHistory::setStack(s_undoStack);

    createToolBar();
    createDocks();
    createMenus();
    createStatusBar();

    connect(m_tabBar, &QTabBar::currentChanged, this, &MainWindow::tabChanged);
    updateRecentFileActions();
    if (Project *project = Project::instance()) {
        connect(project, &Project::patternAdded, this, &MainWindow::patternAdded);
        connect(project, &Project::patternRemoved, this, &MainWindow::patternRemoved);
        connect(project, &Project::patternSelected, this, &MainWindow::patternSelected);
    }
    if (Hardware *hardware = Hardware::instance())
        connect(hardware, &Hardware::changed, this, &MainWindow::hardwareChanged);
    if (SurfaceCalibration *surface = SurfaceCalibration::instance())
        connect(surface, &SurfaceCalibration::changed, this, &MainWindow::updateGoToSubstrate);

    hardwareChanged();
    m_tabBar->setCurrentIndex(0);
    m_central->setCurrentIndex(0);
    m_patternViewer->setPattern(nullptr);
    m_print->setEnabled(false);

    if (Project *project = Project::instance()) {
        connect(project, &Project::changed, this, [this] {
            m_projectChanged = true;
            qDebug().noquote() << "PROJECT CHANGED";
        });
    }
    m_autosaveTimer = new QTimer(this);
    m_autosaveTimer->setObjectName(QStringLiteral("autosaveTimer"));
    // A save that fails shows a box; inside a print or a burst it waits until that has ended.
    connect(m_autosaveTimer, &QTimer::timeout, this, [this] {
        ProgressView::runWhenIdle(
            this, [this] { autosave(); }, QStringLiteral("autosave"));
    });
    applyAutosaveInterval();

    if (Config *config = Config::instance())
        connect(config, &Config::changed, this, &MainWindow::settingChanged);
}

MainWindow::~MainWindow()
{
    // Docks hide while QWidget's destructor takes the children down, after the dock list is
    // gone; their visibility must no longer reach it.
    for (const DockEntry &entry : qAsConst(m_docks))
        disconnect(entry.dock, nullptr, this, nullptr);
    // Views write their settings while they are destroyed, after this destructor has run:
    // nothing of the services may reach the window any longer.
    if (Project *project = Project::instance())
        disconnect(project, nullptr, this, nullptr);
    if (Config *config = Config::instance())
        disconnect(config, nullptr, this, nullptr);
    if (Hardware *hardware = Hardware::instance())
        disconnect(hardware, nullptr, this, nullptr);
    if (SurfaceCalibration *surface = SurfaceCalibration::instance())
        disconnect(surface, nullptr, this, nullptr);
    if (m_relay)
        disconnect(m_relay, nullptr, this, nullptr);
    disconnect(m_tabBar, nullptr, this, nullptr);
    if (RemoteWindow::instance() == this)
        RemoteWindow::setInstance(nullptr);
    // The stack dies with the window; the history must not hand it out any longer.
    UndoHistory::setStack(nullptr);
}

void MainWindow::pushCommand(Command *command)
{
    UndoHistory::push(command);
}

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

int MainWindow::centralIndex() const
{
    return m_central->currentIndex();
}

QUndoStack *MainWindow::undoStack()
{
    return s_undoStack;
}

bool MainWindow::isLongOperationRunning()
{
    return ProgressView::isLongOperationRunning();
}

bool MainWindow::isBusy() const
{
    return isLongOperationRunning();
}

bool MainWindow::cancelLongOperation()
{
    // The views of nested operations are all cancelled: the outer one could not go on anyway.
    return ProgressView::cancelRunning();
}

bool MainWindow::runRemoteOperation(const QString &text, const std::function<void(Progress *)> &operation)
{
    ProgressView progress(this, ProgressView::CancelButton);
    progress.setText(text);
    progress.placeOver(this);
    progress.show();
    // The window's Stop cancels this view as it cancels every long operation's.
    operation(&progress);
    return !progress.isCancelRequested();
}

void MainWindow::setUrlOpener(UrlOpener opener)
{
    g_urlOpener = std::move(opener);
}

void MainWindow::setProgramStarter(ProgramStarter starter)
{
    g_programStarter = std::move(starter);
}

namespace {
QString g_programDirectory;
}

void MainWindow::setProgramDirectory(const QString &directory)
{
    g_programDirectory = directory;
}

QString MainWindow::lumitraPath()
{
    const QDir dir(g_programDirectory.isEmpty() ? QCoreApplication::applicationDirPath()
                                                : g_programDirectory);
#ifdef Q_OS_WIN
    return dir.filePath(QStringLiteral("Lumitra.exe"));
#else
    return dir.filePath(QStringLiteral("Lumitra"));
#endif
}

QAction *MainWindow::newAction(QMenu *menu, const QString &text, const QKeySequence &shortcut)
{
    auto *action = new QAction(text, this);
    if (!shortcut.isEmpty())
        action->setShortcut(shortcut);
    if (menu)
        menu->addAction(action);
    return action;
}

QDockWidget *MainWindow::addDock(QWidget *view, const QString &title, const QString &name,
                                 Qt::DockWidgetArea area)
{
    auto *dock = new QDockWidget(title, this);
    dock->setObjectName(name);
    dock->setWidget(view);
    addDockWidget(area, dock);
    m_docks.append({nullptr, dock});
    // Check marks follow docks closed by their own buttons; signals blocked, so no toggle is
    // fed back into the dock.
    connect(dock, &QDockWidget::visibilityChanged, this, [this, dock](bool visible) {
        for (const DockEntry &entry : qAsConst(m_docks)) {
            if (entry.dock == dock && entry.action) {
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

    auto tool = [this](const QString &text, const QString &icon) {
        QAction *action = m_toolBar->addAction(QIcon(icon), text);
        action->setObjectName(text);
        return action;
    };
    QAction *homeAction = tool(tr("Home"), QStringLiteral(":Home"));
    homeAction->setToolTip(tr("Home"));
    homeAction->setShortcut(QKeySequence(Qt::Key_Home));
    connect(homeAction, &QAction::triggered, this, &MainWindow::home);
    m_goToSubstrate = tool(tr("Go to Substrate"), QStringLiteral(":Go to Surface"));
    connect(m_goToSubstrate, &QAction::triggered, this, &MainWindow::goToSubstrate);
    m_toolBar->addSeparator();
    QAction *safe = tool(tr("Safe Height"), QStringLiteral(":Safe Height"));
    safe->setToolTip(tr("Backspace"));
    safe->setShortcut(QKeySequence(Qt::Key_Backspace));
    connect(safe, &QAction::triggered, this, &MainWindow::safeHeight);
    // Home and Backspace move the stage from anywhere in the window, except where the focus
    // widget takes them as its own keys (a text field, a spin box, a list, tree or table).
    qApp->installEventFilter(new EditingKeyGuard({Qt::Key_Home, Qt::Key_Backspace}, this));
    QAction *find = tool(tr("Find Surface"), QStringLiteral(":Find Surface"));
    find->setToolTip(tr("Ctrl/Cmd+F"));
    find->setShortcut(QKeySequence(QStringLiteral("Ctrl+F")));
    connect(find, &QAction::triggered, this, &MainWindow::findSurface);
    m_toolBar->addSeparator();
    QAction *dispenser = tool(tr("Dispenser Controls"), QStringLiteral(":Dispenser Control"));
    connect(dispenser, &QAction::triggered, this, [this] { showDock(QStringLiteral("dispenserControls")); });
    QAction *solutions = tool(tr("Solutions"), QStringLiteral(":Solutions"));
    connect(solutions, &QAction::triggered, this, [this] { showDock(QStringLiteral("solutions")); });
    m_toolBar->addSeparator();
    QAction *calibrate = tool(tr("Calibrate Dispenser"), QStringLiteral(":Calibrate Dispenser"));
    connect(calibrate, &QAction::triggered, this, &MainWindow::runDispenserCalibrationDialog);
    QAction *calibrateSurface = tool(tr("Calibrate Surface"), QStringLiteral(":Calibrate Surface"));
    connect(calibrateSurface, &QAction::triggered, this,
            [this] { showDock(QStringLiteral("surfaceCalibration")); });
    m_toolBar->addSeparator();
    QAction *lumitra = tool(tr("Launch Lumitra"), QStringLiteral(":Camera"));
    connect(lumitra, &QAction::triggered, this, &MainWindow::launchLumitra);
    m_goToSubstrate->setEnabled(false);
}

void MainWindow::createDocks()
{
    // The two central views.
    m_robotView = new RobotView(this);
    m_robotView->setObjectName(QStringLiteral("robotView"));
    m_patternViewer = new PatternViewer(this);
    m_patternViewer->setObjectName(QStringLiteral("patternViewer"));
    m_central->addWidget(m_robotView);
    m_central->addWidget(m_patternViewer);

    // The left and right areas reach down to the status bar, so the controls and lists there
    // have the window's full height; the bottom area sits under the central view alone.
    setCorner(Qt::BottomLeftCorner, Qt::LeftDockWidgetArea);
    setCorner(Qt::BottomRightCorner, Qt::RightDockWidgetArea);

    auto *manual = new ManualView(this);
    // A jog cut short at the platen's edge is said where the operator looks, without a box
    // per click.
    connect(manual, &ManualView::jogMessage, this,
            [this](const QString &text) { statusBar()->showMessage(text, 5000); });
    addDock(manual, tr("Manual Controls"), QStringLiteral("manual"), Qt::LeftDockWidgetArea);
    addDock(new PositionsView(this), tr("Positions"), QStringLiteral("positions"), Qt::LeftDockWidgetArea);
    QDockWidget *solutions = addDock(new SolutionListView(this), tr("Solutions"), QStringLiteral("solutions"),
                                     Qt::RightDockWidgetArea);
    QDockWidget *settings = addDock(new SolutionSettingsView(this), tr("Solution Settings"),
                                    QStringLiteral("solutionSettings"), Qt::RightDockWidgetArea);
    // Under the list: the settings, the plates and the calibrations share one tabbed area, so
    // each has the column's height and opening a calibration takes no width from the centre.
    splitDockWidget(solutions, settings, Qt::Vertical);

    // The plate dock is a dock of its own, with its own title and objectName.
    auto *plates = new SolutionPlateDock;
    plates->setParent(this);
    addDockWidget(Qt::RightDockWidgetArea, plates);
    m_docks.append({nullptr, plates});
    connect(plates, &QDockWidget::visibilityChanged, this, [this, plates](bool visible) {
        for (const DockEntry &entry : qAsConst(m_docks)) {
            if (entry.dock == plates && entry.action) {
                const QSignalBlocker blocker(entry.action);
                entry.action->setChecked(visible);
            }
        }
    });
    tabifyDockWidget(settings, plates);

    // The calibration views are wide: in the column they scroll, and showing one widens the
    // column only as far as the central view can spare.
    QDockWidget *surface =
        addDock(scrollable(new SurfaceCalibrationView(this)), tr("Surface Cant Calibration"),
                QStringLiteral("surfaceCalibration"), Qt::RightDockWidgetArea);
    tabifyDockWidget(plates, surface);
    surface->hide();
    QDockWidget *axis = addDock(scrollable(new AxisCalibrationView(this)), tr("Axis Cant Calibration"),
                                QStringLiteral("axisCalibration"), Qt::RightDockWidgetArea);
    tabifyDockWidget(surface, axis);
    axis->hide();
    for (QDockWidget *calibration : {surface, axis}) {
        connect(calibration, &QDockWidget::visibilityChanged, this, [this, calibration](bool visible) {
            if (visible)
                QTimer::singleShot(0, this, [this, calibration] { widenForCalibration(calibration); });
        });
    }

    // The pattern's layers and their solutions join the solution panels in the column: the
    // bottom row, under the central view alone, has no room for a sixth title on a 1366-pixel
    // screen.
    QDockWidget *pattern =
        addDock(new PatternInfoView(this), tr("Pattern"), QStringLiteral("pattern"), Qt::RightDockWidgetArea);
    tabifyDockWidget(axis, pattern);
    QDockWidget *dispenser = addDock(new DispenserControlsView(this), tr("Dispenser Controls"),
                                     QStringLiteral("dispenserControls"), Qt::BottomDockWidgetArea);
    QDockWidget *diagnostics = addDock(new DiagnosticsView(this), tr("Diagnostics"),
                                       QStringLiteral("diagnostics"), Qt::BottomDockWidgetArea);
    QDockWidget *humidity = addDock(new HumidityView(this), tr("Humidity Control"),
                                    QStringLiteral("humidity"), Qt::BottomDockWidgetArea);
    QDockWidget *relay =
        addDock(new RelayView(this), tr("Relay Control"), QStringLiteral("relay"), Qt::BottomDockWidgetArea);
    // Along the bottom, under the central view: one tabbed area of the log and the device
    // panels, the log in front.
    QDockWidget *log = findDock(QStringLiteral("log"));
    tabifyDockWidget(log, dispenser);
    tabifyDockWidget(dispenser, humidity);
    tabifyDockWidget(humidity, diagnostics);
    tabifyDockWidget(humidity, relay);
    log->raise();
    settings->raise();
    // The docks stood side by side for a moment while they were added: the window's minimum
    // size is worked out again for the final arrangement, so a geometry given before the
    // window is shown is kept.
    layout()->invalidate();
    layout()->activate();
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Once laid out for the first time; a window state restored later replaces this.
    if (!m_docksArranged) {
        m_docksArranged = true;
        arrangeDocks(findDock(QStringLiteral("manual")), findDock(QStringLiteral("solutions")),
                     findDock(QStringLiteral("solutionSettings")), findDock(QStringLiteral("log")));
    }
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    // The first geometry often comes just after the first show (a window manager maximising,
    // a "-geometry" option): the default arrangement follows it, as long as the side columns
    // still have the widths it gave them (no restored state, no operator's drag).
    if (!m_docksArranged || m_arrangedWidths.isEmpty())
        return;
    QTimer::singleShot(0, this, [this] {
        QDockWidget *left = findDock(QStringLiteral("manual"));
        QDockWidget *right = findDock(QStringLiteral("solutions"));
        if (!left || !right || m_arrangedWidths.isEmpty() || m_arrangedSize == size())
            return;
        if (std::abs(left->width() - m_arrangedWidths.first()) > 2 ||
            std::abs(right->width() - m_arrangedWidths.last()) > 2) {
            m_arrangedWidths.clear();
            return;
        }
        arrangeDocks(left, right, findDock(QStringLiteral("solutionSettings")),
                     findDock(QStringLiteral("log")));
    });
}

QWidget *MainWindow::scrollable(QWidget *view)
{
    auto *area = new QScrollArea(this);
    area->setObjectName(view->objectName());
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setWidget(view);
    return area;
}

void MainWindow::widenForCalibration(QDockWidget *calibration)
{
    auto *area = qobject_cast<QScrollArea *>(calibration->widget());
    QDockWidget *manual = findDock(QStringLiteral("manual"));
    if (!area || !area->widget() || !manual || !calibration->isVisible())
        return;
    const int needed =
        area->widget()->minimumSizeHint().width() + area->verticalScrollBar()->sizeHint().width();
    if (calibration->width() >= needed)
        return;
    // The central view keeps at least 500 pixels (or what it has, when less).
    const int spare = width() - manual->width() - std::min(500, centralWidget()->width());
    resizeDocks({calibration}, {std::max(calibration->width(), std::min(needed, spare))}, Qt::Horizontal);
}

void MainWindow::arrangeDocks(QDockWidget *left, QDockWidget *right, QDockWidget *rightTabs,
                              QDockWidget *bottom)
{
    // The side columns as wide as their contents ask, the bottom row twelve lines high; the
    // central view takes the rest, and every later change of the window's size.
    auto widthOf = [](QDockWidget *dock) {
        QWidget *view = dock->widget();
        int width = std::max(view->sizeHint().width(), view->minimumSizeHint().width());
        // A scrolling panel is as wide as its content with room for the vertical scroll bar.
        if (auto *area = qobject_cast<QScrollArea *>(view); area && area->widget())
            width =
                std::max(width, std::max(area->widget()->sizeHint().width(),
                                         area->widget()->minimumSizeHint().width()) +
                                    area->verticalScrollBar()->sizeHint().width() + 2 * area->frameWidth());
        return width;
    };
    const int leftWidth = widthOf(left);
    // The list scrolls; the settings beneath it must show whole.
    const int rightWidth = std::max(widthOf(rightTabs), 300);
    resizeDocks({left, right}, {leftWidth, rightWidth}, Qt::Horizontal);
    // What the columns got, to tell later whether anybody has changed them since.
    layout()->activate();
    m_arrangedWidths = {left->width(), right->width()};
    m_arrangedSize = size();
    const int listHeight = std::max(right->widget()->minimumSizeHint().height(), height() / 4);
    resizeDocks({right, rightTabs}, {listHeight, std::max(listHeight, height() - listHeight)}, Qt::Vertical);
    resizeDocks({bottom}, {fontMetrics().height() * 12}, Qt::Vertical);
    // The docks' tab titles in full; a row too narrow for them scrolls instead.
    for (QTabBar *tabs : findChildren<QTabBar *>()) {
        if (tabs == m_tabBar)
            continue;
        tabs->setElideMode(Qt::ElideNone);
        tabs->setUsesScrollButtons(true);
    }
}

void MainWindow::createMenus()
{
    QMenu *file = menuBar()->addMenu(tr("&File"));
    file->setObjectName(QStringLiteral("fileMenu"));
    QAction *newProjectAction = newAction(file, tr("New"), QKeySequence::New);
    newProjectAction->setObjectName(QStringLiteral("new"));
    connect(newProjectAction, &QAction::triggered, this, &MainWindow::newProject);
    file->addSeparator();
    QAction *open = newAction(file, tr("Open..."), QKeySequence::Open);
    open->setObjectName(QStringLiteral("open"));
    connect(open, &QAction::triggered, this, &MainWindow::openFiles);
    m_recentMenu = file->addMenu(tr("Open Recent"));
    m_recentMenu->setObjectName(QStringLiteral("recentMenu"));
    m_recentMenu->setEnabled(false);
    m_save = newAction(file, tr("Save"), QKeySequence::Save);
    m_save->setObjectName(QStringLiteral("save"));
    connect(m_save, &QAction::triggered, this, &MainWindow::save);
    // Where the platform has no Save As key (Windows, X11 without a desktop's theme), the
    // common Ctrl+Shift+S.
    const QKeySequence saveAs(QKeySequence::SaveAs);
    m_saveAs = newAction(file, tr("Save As..."),
                         saveAs.isEmpty() ? QKeySequence(QStringLiteral("Ctrl+Shift+S")) : saveAs);
    m_saveAs->setObjectName(QStringLiteral("saveAs"));
    connect(m_saveAs, &QAction::triggered, this, &MainWindow::saveAs);
    m_close = newAction(file, tr("Close"), QKeySequence::Close);
    m_close->setObjectName(QStringLiteral("close"));
    connect(m_close, &QAction::triggered, this, &MainWindow::closePattern);
    file->addSeparator();
    m_print = newAction(file, tr("Print"), QKeySequence::Print);
    m_print->setObjectName(QStringLiteral("print"));
    m_print->setEnabled(false);
    connect(m_print, &QAction::triggered, this, &MainWindow::printFromDialog);
    file->addSeparator();
    QAction *prefs = newAction(file, tr("Preferences..."));
    prefs->setObjectName(QStringLiteral("preferences"));
    connect(prefs, &QAction::triggered, this, [this] {
        PrefsDialog dialog(this);
        dialog.exec();
    });
    file->addSeparator();
    QAction *quit = newAction(file, tr("Quit"), QKeySequence::Quit);
    quit->setObjectName(QStringLiteral("quit"));
    quit->setMenuRole(QAction::QuitRole);
    connect(quit, &QAction::triggered, this, &QWidget::close);

    QMenu *edit = menuBar()->addMenu(tr("&Edit"));
    edit->setObjectName(QStringLiteral("editMenu"));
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
    QAction *calibrate = newAction(tools, tr("Calibrate Dispenser..."));
    calibrate->setObjectName(QStringLiteral("calibrateDispenser"));
    connect(calibrate, &QAction::triggered, this, &MainWindow::runDispenserCalibrationDialog);
    QAction *surface = newAction(tools, tr("Calibrate Surface..."));
    connect(surface, &QAction::triggered, this, [this] { showDock(QStringLiteral("surfaceCalibration")); });
    QAction *axis = newAction(tools, tr("Calibrate Axis..."));
    connect(axis, &QAction::triggered, this, [this] { showDock(QStringLiteral("axisCalibration")); });
    tools->addSeparator();
    m_hardware = newAction(tools, tr("Hardware..."), QKeySequence(QStringLiteral("Shift+Ctrl+H")));
    m_hardware->setObjectName(QStringLiteral("hardware"));
    connect(m_hardware, &QAction::triggered, this, &MainWindow::hardwareDialog);
    // Ctrl+Shift+S is the standard Save As on Linux; sharing it would make both ambiguous.
    m_robotSettings = newAction(tools, tr("Robot Settings..."), QKeySequence(QStringLiteral("Shift+Ctrl+R")));
    m_robotSettings->setObjectName(QStringLiteral("robotSettings"));
    connect(m_robotSettings, &QAction::triggered, this, &MainWindow::robotSettings);
    m_systemTest = newAction(tools, tr("System Test..."), QKeySequence(QStringLiteral("Ctrl+T")));
    m_systemTest->setObjectName(QStringLiteral("systemTest"));
    connect(m_systemTest, &QAction::triggered, this, &MainWindow::systemTest);
    tools->addSeparator();
    QAction *clearLog = newAction(tools, tr("Clear Log"));
    clearLog->setObjectName(QStringLiteral("clearLog"));
    connect(clearLog, &QAction::triggered, m_logView, &LogView::clear);
    tools->addSeparator();
    m_debug = newAction(tools, tr("Debug Mode"), QKeySequence(QStringLiteral("Ctrl+D")));
    m_debug->setObjectName(QStringLiteral("debug"));
    m_debug->setCheckable(true);
    connect(m_debug, &QAction::triggered, this, [this](bool checked) {
        if (Config *config = Config::instance())
            config->setValue(m_debug->objectName(), checked);
    });

    m_windowMenu = menuBar()->addMenu(tr("&Window"));
    m_windowMenu->setObjectName(QStringLiteral("windowMenu"));

    QMenu *help = menuBar()->addMenu(tr("&Help"));
    help->setObjectName(QStringLiteral("helpMenu"));
    QAction *logFolder = newAction(help, tr("Open logfile folder..."));
    logFolder->setObjectName(QStringLiteral("openLogFolder"));
    // The folder of the log file this run writes, found by the rule start-up used (the
    // environment, "-log_file", else the download folder or its fallbacks).
    connect(logFolder, &QAction::triggered, this, [this] {
        showInExplorer(QFileInfo(logFilePathFor(QCoreApplication::arguments(), nullptr)).absolutePath());
    });
    help->addSeparator();
    QAction *api = newAction(help, tr("Open API documentation..."));
    api->setObjectName(QStringLiteral("openApiDocumentation"));
    connect(api, &QAction::triggered, this, [this] {
        const ResourceManager *resources = ResourceManager::instance();
        const QDir dir = resources ? resources->directory()
                                   : QDir(Config::instance() ? Config::instance()->directory() : QString());
        showInExplorer(dir.filePath(QStringLiteral("../api")));
    });
    help->addSeparator();
    QAction *aboutAction = newAction(help, tr("About..."));
    aboutAction->setObjectName(QStringLiteral("about"));
    aboutAction->setMenuRole(QAction::AboutRole);
    connect(aboutAction, &QAction::triggered, this, &MainWindow::about);
}

void MainWindow::createStatusBar()
{
    statusBar()->show();
    m_relayLabel = new QLabel(tr("N/A"), this);
    m_relayLabel->setObjectName(QStringLiteral("relayStatus"));
    m_relayLabel->setToolTip(tr("Relay Status"));
    m_relayLabel->setAlignment(Qt::AlignCenter);
    m_relayLabel->setFixedWidth(QFontMetrics(font()).horizontalAdvance(QStringLiteral(" N/A ")));
    statusBar()->addPermanentWidget(m_relayLabel, 0);
}

QDockWidget *MainWindow::findDock(const QString &name) const
{
    for (const DockEntry &entry : m_docks)
        if (entry.dock->objectName() == name)
            return entry.dock;
    return nullptr;
}

void MainWindow::showDock(const QString &name)
{
    if (QDockWidget *dock = findDock(name)) {
        dock->show();
        dock->raise();
    }
}

void MainWindow::rebuildWindowMenu()
{
    for (DockEntry &entry : m_docks) {
        delete entry.action.data();
        entry.action = nullptr;
    }
    std::stable_sort(m_docks.begin(), m_docks.end(), [](const DockEntry &a, const DockEntry &b) {
        return a.dock->windowTitle() < b.dock->windowTitle();
    });
    for (DockEntry &entry : m_docks) {
        QAction *action = m_windowMenu->addAction(entry.dock->windowTitle());
        action->setCheckable(true);
        // isHidden, not isVisible: a dock counts as shown before the window itself is.
        action->setChecked(!entry.dock->isHidden());
        action->setData(entry.dock->objectName());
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

void MainWindow::settingChanged(const QString &key)
{
    if (key == QLatin1String("debug"))
        setDebugMode();
    else if (key == QLatin1String("project/autoSave"))
        applyAutosaveInterval();
}

void MainWindow::setDebugMode()
{
    Config *config = Config::instance();
    m_debug->setChecked(config && config->value(QStringLiteral("debug")).toBool());
    statusBar()->showMessage(tr("Debug mode: %1").arg(m_debug->isChecked() ? tr("ENABLED") : tr("DISABLED")));
}

// ---- Projects, patterns, recent files, autosave and title ----

void MainWindow::updateTitle()
{
    const Project *project = Project::instance();
    const QString path = project ? project->path() : QString();
    setWindowTitle(QStringLiteral("Vellacor: %1").arg(path.isEmpty() ? tr("UNSAVED") : path) +
                   (m_projectLock.isReadOnly() ? tr(" (read-only)") : QString()));
}

bool MainWindow::hasUnsavedWork() const
{
    // Opening or importing a pattern changes the project without an undo command.
    return m_projectChanged || (s_undoStack && !s_undoStack->isClean());
}

void MainWindow::markSaved()
{
    if (s_undoStack)
        s_undoStack->setClean();
    m_projectChanged = false;
}

MainWindow::SaveAnswer MainWindow::askToSave(const QString &title)
{
    if (!hasUnsavedWork())
        return Proceed;
    // A project saved before has changes since; one never saved has no file at all.
    const Project *project = Project::instance();
    const QString path = project ? project->path() : QString();
    const QString text = path.isEmpty() ? tr("The current project has not been saved. Save first?")
                                        : tr("The changes to %1 have not been saved. Save them first?")
                                              .arg(QDir::toNativeSeparators(path));
    // Escape and the window's close button answer Cancel: nothing is lost by backing out.
    const auto answer = QMessageBox::question(
        this, title, text, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
    if (answer == QMessageBox::Discard)
        return Proceed;
    if (answer != QMessageBox::Save)
        return Declined;
    return saveProject(path) ? Proceed : SaveFailed;
}

bool MainWindow::maybeSave(const QString &title)
{
    return askToSave(title) == Proceed;
}

bool MainWindow::saveProject(const QString &path)
{
    QString error;
    if (writeProject(path, &error))
        return true;
    if (!error.isEmpty())
        QMessageBox::critical(this, tr("Save Project"), error, QMessageBox::Ok);
    return false;
}

bool MainWindow::writeProject(const QString &path, QString *error)
{
    Project *project = Project::instance();
    if (!project)
        return false;
    qInfo().noquote() << "SAVING PROJECT";
    try {
        // A project that has never been saved has no file to go to.
        if (path.isEmpty())
            throw tr("The project has no file name yet. Use Save As... to choose one.");
        // Neither a copy opened read-only nor one saved onto a file open in another instance.
        const QString locked = m_projectLock.prepareSave(path);
        if (!locked.isEmpty())
            throw locked;
        project->save(path);
    } catch (const QString &reason) {
        m_projectLock.drop();
        qWarning().noquote() << "Saving the project failed:" << reason;
        *error = reason;
        return false;
    }
    m_projectLock.keep();
    project->setPath(path);
    markSaved();
    updateTitle();
    return true;
}

void MainWindow::newProject()
{
    if (!maybeSave(tr("New Project")))
        return;
    Project *project = Project::instance();
    if (!project)
        return;
    // Untitled: the file of the previous project must never receive the new one, neither by
    // Save nor by autosave.
    project->clear();
    project->setPath(QString());
    m_projectLock.release();
    markSaved();
    updateTitle();
}

void MainWindow::openFiles()
{
    QSettings *settings = userSettings();
    const QString start = settings ? settings->value(QStringLiteral("patternDir")).toString() : QString();
    QFileDialog dialog(this, tr("Open File"), start,
                       tr("Supported files (*.Vellacor *.pattern *.dxf);;Vellacor files (*.Vellacor);;"
                          "Pattern files (*.pattern);;DXF Files (*.dxf)"));
    dialog.setObjectName(QStringLiteral("openDialog"));
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty())
        return;
    if (settings)
        settings->setValue(QStringLiteral("patternDir"), QFileInfo(files.first()).absolutePath());
    for (const QString &path : files)
        openFile(path);
}

void MainWindow::save()
{
    const Project *project = Project::instance();
    if (project && !project->path().isEmpty())
        saveProject(project->path());
    else
        saveAs();
}

void MainWindow::saveAs()
{
    const Project *project = Project::instance();
    QFileDialog dialog(this, tr("Save Project"), project ? project->path() : QString(),
                       tr("Vellacor project (*.Vellacor)"));
    dialog.setObjectName(QStringLiteral("saveDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QStringLiteral("Vellacor"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QStringList files = dialog.selectedFiles();
    if (!files.isEmpty() && !files.first().isEmpty())
        saveProject(files.first());
}

void MainWindow::closePattern()
{
    Project *project = Project::instance();
    if (project && project->selectedPattern())
        project->removePattern(project->selectedPattern());
}

void MainWindow::openProject(const QString &path)
{
    Project *project = Project::instance();
    if (!project || !maybeSave(tr("Open Project")))
        return;
    // Open in another instance: only when the operator agrees, or read-only.
    if (!m_projectLock.prepareOpen(path, this))
        return;
    // A file that does not load leaves the open project, its path, the title and the recent
    // files as they were: the next save must not go to a file that was never read.
    if (!project->load(path)) {
        m_projectLock.drop();
        const QString why =
            project->loadError().isEmpty() ? tr("It could not be read.") : project->loadError();
        qWarning().noquote() << QStringLiteral("Opening the project %1 failed: %2").arg(path, why);
        const QString text = tr("The project %1 could not be opened.\n%2").arg(path, why);
        QMessageBox::warning(this, tr("Open Project"), text, QMessageBox::Ok);
        return;
    }
    m_projectLock.keep();
    markSaved();
    updateTitle();
    addRecentFile(path);
    QStringList problems;
    for (const Pattern *pattern : project->patterns()) {
        for (const QString &problem : pattern->loadProblems())
            problems << QStringLiteral("%1: %2").arg(pattern->path(), problem);
    }
    if (!problems.isEmpty())
        reportLoadProblems(path, problems);
}

void MainWindow::openFile(const QString &path)
{
    Project *project = Project::instance();
    if (!project)
        return;
    if (QFileInfo(path).suffix().compare(QLatin1String("Vellacor"), Qt::CaseInsensitive) == 0) {
        openProject(path);
        return;
    }
    if (project->findPattern(path))
        return;
    if (Pattern *pattern = loadPattern(path)) {
        addRecentFile(path);
        project->selectPattern(pattern);
    }
}

Pattern *MainWindow::importPattern(const QString &path)
{
    return loadPattern(path);
}

void MainWindow::reportLoadProblems(const QString &path, const QStringList &problems)
{
    for (const QString &problem : problems)
        qWarning().noquote() << QStringLiteral("%1: %2").arg(path, problem);
    QMessageBox::warning(
        this, tr("Open File"),
        tr("Not everything in %1 could be loaded.\n%2").arg(path, problems.join(QLatin1Char('\n'))),
        QMessageBox::Ok);
}

Pattern *MainWindow::loadPattern(const QString &path)
{
    Project *project = Project::instance();
    if (!project)
        return nullptr;
    auto pattern = std::make_unique<Pattern>();
    pattern->load(path);
    if (pattern->layers().isEmpty()) {
        qDebug().noquote() << "INVALID PATTERN: " + path;
        QStringList problems = pattern->loadProblems();
        if (problems.isEmpty())
            problems << tr("The file holds no layer.");
        reportLoadProblems(path, problems);
        return nullptr;
    }
    // The property is stored only, not notified: a notified "path" would load the file again.
    pattern->PropertyObject::setProperty(QStringLiteral("path"), path);
    Pattern *added = pattern.release();
    project->addPattern(added);
    if (!added->loadProblems().isEmpty())
        reportLoadProblems(path, added->loadProblems());
    return added;
}

void MainWindow::addRecentFile(const QString &path)
{
    if (QSettings *settings = userSettings()) {
        QStringList files = settings->value(QStringLiteral("recentFiles")).toStringList();
        files.removeAll(path);
        files.prepend(path);
        settings->setValue(QStringLiteral("recentFiles"), files);
    }
    updateRecentFileActions();
}

void MainWindow::updateRecentFileActions()
{
    if (m_recentActions.isEmpty()) {
        for (int i = 0; i < 10; ++i) {
            auto *action = new QAction(this);
            action->setObjectName(QStringLiteral("recentFile%1").arg(i));
            action->setVisible(false);
            connect(action, &QAction::triggered, this,
                    [this, action] { openFile(action->data().toString()); });
            m_recentMenu->addAction(action);
            m_recentActions << action;
        }
    }
    QSettings *settings = userSettings();
    const QStringList files =
        settings ? settings->value(QStringLiteral("recentFiles")).toStringList() : QStringList();
    for (int i = 0; i < m_recentActions.size(); ++i) {
        QAction *action = m_recentActions.at(i);
        if (i < files.size()) {
            action->setText(QFileInfo(files.at(i)).fileName());
            action->setData(files.at(i));
        }
        action->setVisible(i < files.size());
    }
    m_recentMenu->setEnabled(!files.isEmpty());
}

void MainWindow::autosave()
{
    const Project *project = Project::instance();
    if (!project || !hasUnsavedWork() || !m_autosaveTimer->isActive() || project->path().isEmpty() ||
        m_projectLock.isReadOnly())
        return;
    // A failed save shows a box with its own event loop, where the timer fires again.
    if (m_autosaving)
        return;
    m_autosaving = true;
    saveProject(project->path());
    m_autosaving = false;
}

void MainWindow::applyAutosaveInterval()
{
    const Config *config = Config::instance();
    const int seconds = config ? config->value(QStringLiteral("project/autoSave")).toInt() : 0;
    qInfo() << "AUTOSAVE INTERVAL:" << seconds;
    if (seconds <= 0) {
        m_autosaveTimer->stop();
        return;
    }
    const qint64 interval = qint64(seconds) * 1000;
    if (m_autosaveTimer->isActive() && m_autosaveTimer->interval() > interval)
        autosave();
    m_autosaveTimer->start(int(qMin<qint64>(interval, std::numeric_limits<int>::max())));
}

void MainWindow::patternAdded(Pattern *pattern)
{
    const int index = m_tabBar->addTab(pattern->name());
    m_tabBar->setTabData(index, pattern->path());
}

void MainWindow::patternRemoved(Pattern *pattern)
{
    const QString path = pattern->path();
    for (int i = 1; i < m_tabBar->count(); ++i) {
        if (m_tabBar->tabData(i).toString() == path) {
            m_tabBar->removeTab(i);
            break;
        }
    }
}

void MainWindow::patternSelected(Pattern *pattern)
{
    int index = 0;
    if (pattern) {
        for (int i = 1; i < m_tabBar->count(); ++i) {
            if (m_tabBar->tabData(i).toString() == pattern->path()) {
                index = i;
                break;
            }
        }
    }
    {
        // The project has chosen already; the tab handler must not choose again (a pattern
        // without a tab of its own would be deselected at once).
        const QSignalBlocker blocker(m_tabBar);
        m_tabBar->setCurrentIndex(index);
    }
    m_central->setCurrentIndex(index == 0 ? 0 : 1);
    m_patternViewer->setPattern(pattern);
    m_print->setEnabled(pattern != nullptr);
}

void MainWindow::tabChanged(int index)
{
    if (index < 0)
        return;
    m_central->setCurrentIndex(index == 0 ? 0 : 1);
    Project *project = Project::instance();
    if (!project)
        return;
    if (index == 0)
        project->selectPattern(nullptr);
    else
        project->selectPattern(project->findPattern(m_tabBar->tabData(index).toString()));
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (property(QuitSignalWatcher::closingOnQuitSignalProperty).toBool()) {
        // A logout, kill or Ctrl+C: no question, as nobody may answer it. The work goes to the
        // project's own file as an autosave would; an untitled project has none to go to.
        if (hasUnsavedWork()) {
            const Project *project = Project::instance();
            QString error; // logged by the save; no box, as nobody may close it
            if (project && !project->path().isEmpty())
                writeProject(project->path(), &error);
            else
                qWarning().noquote() << "Quit signal: the untitled project's unsaved work is discarded.";
        }
        QMainWindow::closeEvent(event);
        return;
    }
    // Discard closes without saving, as the operator chose; Cancel and a save that failed keep
    // the window open, so the unsaved work is not lost (Save As can still keep it).
    if (askToSave(tr("Quit")) != Proceed) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

namespace {
bool isSettingsFile(const QUrl &url)
{
    if (!url.isLocalFile())
        return false;
    const QString suffix = QFileInfo(url.toLocalFile()).suffix();
    return suffix == QLatin1String("xml") || suffix == QLatin1String("plist");
}
} // namespace

void MainWindow::dragEnterEvent(QDragEnterEvent *event)
{
    const QMimeData *data = event->mimeData();
    if (!data || !data->hasUrls())
        return;
    const QList<QUrl> urls = data->urls();
    if (std::any_of(urls.cbegin(), urls.cend(), isSettingsFile))
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent *event)
{
    const QMimeData *data = event->mimeData();
    if (!data || !data->hasUrls())
        return;
    event->acceptProposedAction();
    Config *config = Config::instance();
    for (const QUrl &url : data->urls()) {
        // Asks first, listing what changes; the import is one undo step. The question comes
        // after the drop has been answered, and never inside a long operation.
        if (config && isSettingsFile(url)) {
            const QString path = QFileInfo(url.toLocalFile()).absoluteFilePath();
            QTimer::singleShot(0, this, [this, path] {
                ProgressView::runWhenIdle(this, [this, path] { SettingsFileImport::importFile(this, path); });
            });
        }
    }
}

// ---- Printing ----

void MainWindow::printFromDialog()
{
    PrintDialog dialog(m_patternViewer->pattern(), this);
    dialog.setResumeAvailable(m_paused);
    if (m_paused)
        dialog.setResumeShift(resumeShift());
    if (dialog.exec() != QDialog::Accepted)
        return;
    print(dialog.resumeChosen(), dialog.useResumeOffset());
}

Coordinate MainWindow::resumeShift() const
{
    Hardware *hardware = Hardware::instance();
    Robot *robot = hardware ? hardware->robot() : nullptr;
    const Coordinate paused = m_resumeState.robotPosition;
    if (!m_paused || !robot || !paused.isSet())
        return Coordinate();
    Coordinate current;
    try {
        current = robot->readPosition();
    } catch (Robot::Exception) {
        return Coordinate();
    }
    if (!current.isSet())
        return Coordinate();
    // X and Y only: the height the print continues at is the one it paused at.
    return Coordinate(current.x - paused.x, current.y - paused.y, 0);
}

bool MainWindow::cancelPrint()
{
    if (!m_printProgress)
        return false;
    m_printProgress->reject();
    return true;
}

bool MainWindow::print(bool resume, bool useResumeOffset)
{
    m_lastPrintOutcome = PrintFailed;
    // Never a print inside another long operation (a remote request, a timer during a burst).
    if (isLongOperationRunning()) {
        qWarning().noquote() << "Cannot print: another operation is running.";
        return false;
    }
    autosave();
    Pattern *pattern = m_patternViewer->pattern();
    Hardware *hardware = Hardware::instance();
    Robot *robot = hardware ? hardware->robot() : nullptr;
    if (!pattern || !robot) {
        // Nothing to print, or nothing to print with; what a resume needs stays as it was.
        qWarning().noquote() << (pattern ? "Cannot print: no robot." : "Cannot print: no pattern.");
        return false;
    }

    Printer printer(pattern, this);
    ResumeState state;
    if (m_paused && resume) {
        // Equal counts are not enough: optimising, another curing mode, reordered layers or a
        // new scale keep the count and change what the saved index points at.
        if (m_pausedItemCount != printer.itemCount() ||
            m_pausedFingerprint != printer.operationFingerprint()) {
            QMessageBox::warning(this, QApplication::applicationName(),
                                 tr("Pattern or options have changed. Cannot resume."), QMessageBox::Ok);
            return false;
        }
        state = m_resumeState;
        Coordinate current;
        try {
            current = robot->readPosition();
        } catch (Robot::Exception e) {
            qWarning().noquote() << "Cannot resume:" << robotExceptionText(e);
            return false;
        }
        // The dispenser holds what the routines run while paused left in it (after an Empty,
        // nothing: the resume reloads).
        state.solutionId = DispenserContents::solutionId();
        if (useResumeOffset) {
            const Coordinate paused = state.robotPosition;
            // The operator's sideways correction only: a Z jog, a homing or a routine at a
            // well while paused must not carry the rest of the print into the substrate.
            const Coordinate delta(current.x - paused.x, current.y - paused.y, 0);
            const Coordinate previous = state.offset.isSet() ? state.offset : Coordinate(0, 0, 0);
            state.offset = previous + delta;
            state.lastPosition = state.lastPosition + delta;
            qInfo().noquote() << QStringLiteral("RESUME REQUEST: paused_pos=%1 adjusted_last_contact=%2 "
                                                "current_pos=%3 manual_delta=%4 prev_offset=%5 new_offset=%6")
                                     .arg(paused.toString(), state.lastPosition.toString(),
                                          current.toString(), delta.toString(), previous.toString(),
                                          state.offset.toString());
        } else {
            qInfo().noquote() << QStringLiteral(
                                     "RESUME REQUEST: paused_pos=%1 current_pos=%2 existing_offset=%3 "
                                     "offset unchanged (resume offset disabled)")
                                     .arg(state.robotPosition.toString(), current.toString(),
                                          state.offset.toString());
        }
    }
    printer.setResumeState(state);
    statusBar()->clearMessage();

    ProgressView progress(this,
                          ProgressView::CancelButton | ProgressView::ProgressBar | ProgressView::PauseButton);
    progress.setWindowTitle(tr("Printing..."));
    progress.placeOver(this);
    progress.show();
    m_printProgress = &progress;
    PrintingDelegate delegate(m_patternViewer);
    printer.setDelegate(&delegate);
    bool robotFault = false;
    try {
        printer.print(&progress);
    } catch (Robot::Exception e) {
        // The printer catches its own; this is the last line before the event loop.
        qWarning().noquote() << "Print stopped:" << robotExceptionText(e);
        robotFault = true;
    }
    printer.setDelegate(nullptr);
    m_printProgress = nullptr;

    // Only a print that stopped for the pause has something to resume: a pause pressed during
    // the finishing steps lets the print finish, and a resume would print it all again.
    m_paused = printer.stoppedForPause() && !progress.cancelled();
    m_pausedItemCount = printer.itemCount();
    m_pausedFingerprint = printer.operationFingerprint();
    m_resumeState = printer.resumeState();
    if (m_paused)
        DispenserContents::setSolutionId(m_resumeState.solutionId);
    const QString refusal = printer.refusal();
    if (!refusal.isEmpty()) {
        // Once the print's progress view has gone.
        ProgressView::runWhenIdle(
            this,
            [this, refusal] {
                QMessageBox::warning(this, QApplication::applicationName(), refusal, QMessageBox::Ok);
            },
            QStringLiteral("printRefused"));
    }
    // A failed print (a surface not found, a solution routine that failed) is no success.
    m_lastPrintOutcome = progress.cancelled()             ? PrintCancelled
                         : printer.failed() || robotFault ? PrintFailed
                         : m_paused                       ? PrintPaused
                                                          : PrintFinished;
    // The operator is told how the print ended, until the next print starts.
    switch (m_lastPrintOutcome) {
    case PrintCancelled:
        statusBar()->showMessage(tr("PRINTING CANCELLED"));
        break;
    case PrintFailed: {
        const QString why = robotFault ? tr("robot fault") : printer.failure();
        statusBar()->showMessage(why.isEmpty() ? tr("PRINTING FAILED") : tr("PRINTING FAILED: %1").arg(why));
        break;
    }
    case PrintPaused:
        statusBar()->showMessage(tr("PRINTING PAUSED"));
        break;
    case PrintFinished:
        statusBar()->showMessage(tr("PRINTING FINISHED"));
        break;
    }
    return !progress.cancelled() && !printer.failed();
}

// ---- Robot, hardware and tool actions ----

QString MainWindow::robotExceptionText(int exception)
{
    if (exception == Robot::OutsidePlaten)
        return tr("The robot was asked to move outside the platen.");
    return tr("Robot error %1.").arg(exception);
}

void MainWindow::guarded(const std::function<void()> &action)
{
    try {
        action();
    } catch (Robot::Exception e) {
        const QString text = robotExceptionText(e);
        qWarning().noquote() << "Robot exception:" << text;
        ProgressView::runWhenIdle(
            this,
            [this, text] {
                QMessageBox::warning(this, QApplication::applicationName(), text, QMessageBox::Ok);
            },
            QStringLiteral("robotException"));
    }
}

void MainWindow::hardwareChanged()
{
    Hardware *hardware = Hardware::instance();
    setRobot(hardware ? hardware->robot() : nullptr);
    rebuildWindowMenu();
    RelayControl *relay = hardware ? hardware->relay() : nullptr;
    if (relay != m_relay) {
        if (m_relay)
            disconnect(m_relay, &RelayControl::stateChanged, this, &MainWindow::updateRelayStatus);
        m_relay = relay;
        if (m_relay)
            connect(m_relay, &RelayControl::stateChanged, this, &MainWindow::updateRelayStatus);
    }
    updateRelayStatus();
    updateGoToSubstrate();
}

void MainWindow::setRobot(Robot *robot)
{
    if (robot != m_robot) {
        m_robot = robot;
        if (robot) {
            QSettings *settings = userSettings();
            if (settings && settings->contains(QStringLiteral("enableMedianFilter")) &&
                !settings->value(QStringLiteral("/settings_converted"), false).toBool()) {
                const auto answer = QMessageBox::question(
                    this, tr("Import Settings"),
                    tr("Robot settings have been found from a previous version of the software.\n"
                       "Import the settings?"),
                    QMessageBox::Yes | QMessageBox::No);
                if (answer == QMessageBox::Yes && m_robot)
                    m_robot->migrateSettings();
                settings->setValue(QStringLiteral("/settings_converted"), true);
            }
            // The homing question is a box of its own: never inside a long operation.
            QTimer::singleShot(10, this, [this] {
                ProgressView::runWhenIdle(
                    this, [this] { checkHoming(); }, QStringLiteral("checkHoming"));
            });
        }
    }
    const bool present = robot != nullptr;
    m_toolBar->setEnabled(present);
    m_robotSettings->setEnabled(present);
    m_systemTest->setEnabled(present);
}

void MainWindow::checkHoming()
{
    Hardware *hardware = Hardware::instance();
    QPointer<Robot> robot = hardware ? hardware->robot() : nullptr;
    if (!robot)
        return;
    if (robot->needsHoming() &&
        QMessageBox::question(this, tr("Home"), tr("The robot needs to home. Continue?"),
                              QMessageBox::Yes | QMessageBox::Cancel) == QMessageBox::Yes &&
        robot) {
        QApplication::setOverrideCursor(Qt::BusyCursor);
        statusBar()->showMessage(tr("Homing..."));
        // The window stays enabled: the homing view keeps the operator's input off it, all but
        // the jog grid's Stop, which a disabled window would take away.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        Electronics *electronics = hardware->electronics();
        if (electronics)
            electronics->setMonitoring(false);
        bool cancelled = false;
        {
            ProgressView progress(this, ProgressView::CancelButton | ProgressView::ProgressBar);
            progress.setWindowTitle(tr("Homing..."));
            progress.placeOver(this);
            progress.show();
            guarded([&] { robot->home(&progress); });
            cancelled = progress.isCancelRequested();
        }
        // The drivers stop their own run on Cancel; whatever else was started stops too.
        if (cancelled && robot)
            robot->cancelMoves();
        if (electronics && hardware->electronics() == electronics)
            electronics->setMonitoring(true);
        statusBar()->clearMessage();
        QApplication::restoreOverrideCursor();
        if (robot && (cancelled || robot->needsHoming()))
            reportNotHomed(cancelled);
    }
    if (robot)
        robot->setMotionMode(Robot::ManualMode);
}

void MainWindow::reportNotHomed(bool cancelled)
{
    const QString text = cancelled ? tr("Homing was cancelled. The robot is not homed.")
                                   : tr("Homing did not complete. The robot is not homed.");
    qWarning().noquote() << text;
    statusBar()->showMessage(tr("Robot not homed"));
    QMessageBox::warning(this, tr("Home"), text, QMessageBox::Ok);
}

void MainWindow::updateRelayStatus()
{
    if (!m_relay || !m_relay->isConnected())
        m_relayLabel->setText(tr("N/A"));
    else
        m_relayLabel->setText(m_relay->state() ? tr("ON") : tr("OFF"));
}

void MainWindow::updateGoToSubstrate()
{
    const SurfaceCalibration *surface = SurfaceCalibration::instance();
    m_goToSubstrate->setEnabled(surface && surface->hasGeometry() && m_robot &&
                                (m_robot->axisMask() & 3) != 0);
}

void MainWindow::home()
{
    if (Robot *robot = m_robot)
        guarded([robot] { robot->goTo(robot->homePosition(), false); });
}

void MainWindow::goToSubstrate()
{
    Robot *robot = m_robot;
    const SurfaceCalibration *surface = SurfaceCalibration::instance();
    if (!robot || !surface)
        return;
    Coordinate target = surface->origin();
    target.z = robot->safePickupHeight();
    guarded([robot, target] { robot->goTo(target, false); });
}

void MainWindow::safeHeight()
{
    if (Robot *robot = m_robot)
        guarded([robot] { robot->goToSafeHeight(); });
}

void MainWindow::findSurface()
{
    QPointer<Robot> robot = m_robot;
    if (!robot || isLongOperationRunning())
        return;
    ProgressView progress(this, ProgressView::CancelButton);
    progress.placeOver(this);
    progress.show();
    robot->setMotionMode(Robot::SurfaceFindingMode);
    SurfaceFinder finder(this);
    bool found = true;
    guarded([&] { found = finder.find(&progress); });
    if (robot)
        robot->setMotionMode(Robot::ManualMode);
    if (!found && !progress.cancelled()) {
        progress.hide();
        QMessageBox::warning(this, tr("Find Surface"), surfaceFailureText());
    }
}

QString MainWindow::surfaceFailureText()
{
    // The causes the finder names in the log, in its own order.
    Hardware *hardware = Hardware::instance();
    Electronics *electronics = hardware ? hardware->electronics() : nullptr;
    if (!electronics)
        return tr("The surface cannot be found: the electronics board was not found.");
    if (!electronics->dispenser())
        return tr("The surface cannot be found: the electronics board has no dispenser.");
    return tr("The surface was not found. The log tells what the search saw.");
}

void MainWindow::launchLumitra()
{
    // Fire and forget: a missing camera program is no error of ours, but the status bar says so.
    const QString program = lumitraPath();
    if (!QFileInfo(program).isExecutable())
        statusBar()->showMessage(tr("The camera program was not found: %1").arg(program), 10000);
    else if (!startDetached(program, QStringList()))
        statusBar()->showMessage(tr("The camera program could not be started: %1").arg(program), 10000);
}

void MainWindow::showInExplorer(const QString &path)
{
    const QFileInfo info(path);
    const QString canonical = info.exists() ? QDir::toNativeSeparators(info.canonicalFilePath()) : QString();
#ifdef Q_OS_WIN
    QStringList arguments;
    if (!info.isDir())
        arguments << QStringLiteral("/select,");
    arguments << canonical;
    startDetached(QStringLiteral("explorer.exe"), arguments);
#else
    // No file manager call selects a file portably: a file shows its folder.
    if (canonical.isEmpty()) {
        qInfo().noquote() << "Nothing to show:" << path << "does not exist.";
        QMessageBox::warning(
            this, tr("Show Folder"),
            tr("%1 does not exist.").arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath())));
        return;
    }
    const QString folder = info.isDir() ? canonical : info.canonicalPath();
    if (openUrl(QUrl::fromLocalFile(folder)))
        statusBar()->showMessage(tr("Opened %1").arg(folder), 10000);
    else
        QMessageBox::warning(this, tr("Show Folder"),
                             tr("No file manager could open %1.").arg(QDir::toNativeSeparators(folder)));
#endif
}

void MainWindow::hardwareDialog()
{
    if (isLongOperationRunning())
        return;
    HardwareDialog dialog(this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    Hardware *hardware = Hardware::instance();
    if (!hardware)
        return;
    hardware->shutdown();
    if (!hardware->initialize(3))
        QMessageBox::critical(this, QApplication::applicationName(), tr("Hardware not found."),
                              QMessageBox::Ok);
}

void MainWindow::robotSettings()
{
    QPointer<Robot> robot = m_robot;
    Config *config = robot ? robot->config() : Config::instance();
    if (!config)
        return;
    {
        SettingsEditor editor(config, this);
        editor.exec();
    }
    if (robot)
        robot->setMotionMode(Robot::ManualMode);
}

QList<Coordinate> MainWindow::systemTestPoints(const BoundingBox &platen)
{
    const double m = 1000;
    const double x0 = platen.min.x + m, x1 = platen.max.x - m;
    const double y0 = platen.min.y + m, y1 = platen.max.y - m;
    const double zhi = platen.max.z - m, zlo = platen.min.z;
    const Coordinate p0(x0, y0, zhi);
    const Coordinate a(x0, y1, zhi), b(x1, y1, zhi), c(x1, y0, zhi), low(x0, y0, zlo);
    return {p0, a, b, c, p0, low, p0, c, b, a, p0, low, p0, b, c, a, p0, low, a, c, b, p0, low};
}

void MainWindow::systemTest()
{
    QPointer<Robot> robot = m_robot;
    if (!robot || isLongOperationRunning())
        return;
    const auto answer = QMessageBox::warning(this, tr("System Test"),
                                             tr("This will begin a rapid movement test of all stages. Please "
                                                "clear the deck, remove dispensers from "
                                                "the system, and remove all obstructions before beginning. "
                                                "The system will repeatedly move at a high "
                                                "rate of speed."),
                                             QMessageBox::Ok | QMessageBox::Cancel);
    if (answer != QMessageBox::Ok)
        return;
    const BoundingBox platen = robot->platenBounds();
    if (platen.isEmpty()) {
        qWarning().noquote() << "System test: the robot has no platen box.";
        return;
    }
    ProgressView progress(this, ProgressView::CancelButton);
    progress.setText(tr("Performing system test..."));
    progress.placeOver(this);
    progress.show();
    const QList<Coordinate> points = systemTestPoints(platen);
    guarded([&] {
        robot->setMotionMode(Robot::ManualMode);
        robot->goTo(points.first(), true);
        robot->waitForAxesStopped(AxisAll, &progress);
        while (robot && !progress.cancelled()) {
            for (int i = 1; i < points.size() && robot; ++i) {
                robot->goTo(points.at(i), true);
                robot->waitForAxesStopped(AxisAll, &progress);
                if (progress.cancelled())
                    break;
            }
        }
        if (robot)
            robot->goTo(robot->homePosition(), false);
    });
}

void MainWindow::runDispenserCalibrationDialog()
{
    if (isLongOperationRunning())
        return;
    DispenserCalibrationDialog dialog(this);
    dialog.exec();
}

bool MainWindow::calibrateDispenser(Dispenser *dispenser)
{
    if (!dispenser)
        return false;
    return DispenserCalibrationView::present(dispenser, this);
}

void MainWindow::about()
{
    const QString name = QApplication::applicationName();
    const QDateTime built = Version::buildDateTime().toUTC();
    QMessageBox::information(this, tr("About %1").arg(name),
                             QStringLiteral("%1 %2\n%3\n%4")
                                 .arg(name, Version::versionString(), built.toString(),
                                      built.toString(QStringLiteral("yyyyMMdd.HHmmss"))),
                             QMessageBox::Ok);
}
