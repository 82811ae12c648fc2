#pragma once
// The program's one top-level window: the central area (robot deck or the selected pattern
// under a tab bar), the fixed toolbar of robot actions, the docks with their Window menu, the
// menu bar and the status bar with the relay indicator. It owns the program's undo stack;
// views push their commands through the statics here, which forward to UndoHistory.

#include <QList>
#include <QMainWindow>
#include <QPointer>

class Command;
class LogView;
class QAction;
class QDockWidget;
class QLabel;
class QMenu;
class QStackedLayout;
class QTabBar;
class QToolBar;
class QUndoStack;
class RelayControl;
class Robot;

class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    MainWindow();
    ~MainWindow() override;

    static void pushCommand(Command *command);
    static void beginMacro(const QString &text);
    static void endMacro();
    static QUndoStack *undoStack();

    // True while a long operation (a print, a burst, a calibration) blocks the GUI thread and
    // its progress view processes events; nothing may start another one meanwhile.
    static bool isLongOperationRunning();

    LogView *logView() const { return m_logView; }
    QToolBar *toolBar() const { return m_toolBar; }
    QMenu *windowMenu() const { return m_windowMenu; }
    QLabel *relayStatusLabel() const { return m_relayLabel; }
    QTabBar *tabBar() const { return m_tabBar; }
    Robot *robot() const;

    // The first dock whose objectName is the name; null when none.
    QDockWidget *findDock(const QString &name) const;
    // Shows and raises the dock of that objectName, when there is one.
    void showDock(const QString &name);
    void rebuildWindowMenu();
    // Creates a dock around the view in the area and appends it to the dock list.
    QDockWidget *addDock(QWidget *view, const QString &title, const QString &name, Qt::DockWidgetArea area);

    // Follows the hardware aggregate: the robot (which enables the robot actions), the Window
    // menu and the relay indicator. Runs at construction and on every Hardware::changed.
    void hardwareChanged();
    void setRobot(Robot *robot);
    void updateRelayStatus();
    void updateTitle();

private:
    struct DockEntry
    {
        QPointer<QAction> action;
        QDockWidget *dock = nullptr;
    };

    QAction *newAction(QMenu *menu, const QString &text, const QKeySequence &shortcut = QKeySequence());
    void createToolBar();
    void createDocks();
    void createMenus();
    void createStatusBar();
    void settingChanged(const QString &key);
    void setDebugMode();

    LogView *m_logView = nullptr;
    QWidget *m_robotView = nullptr;
    QWidget *m_patternViewer = nullptr;
    QTabBar *m_tabBar = nullptr;
    QStackedLayout *m_central = nullptr;
    QList<DockEntry> m_docks;
    QToolBar *m_toolBar = nullptr;

    QAction *m_goToSubstrate = nullptr;
    QAction *m_save = nullptr;
    QAction *m_saveAs = nullptr;
    QAction *m_close = nullptr;
    QAction *m_print = nullptr;
    QAction *m_hardware = nullptr;
    QAction *m_robotSettings = nullptr;
    QAction *m_systemTest = nullptr;
    QAction *m_debug = nullptr;

    QMenu *m_recentMenu = nullptr;
    QMenu *m_windowMenu = nullptr;
    QLabel *m_relayLabel = nullptr;
    QPointer<RelayControl> m_relay;
    QPointer<Robot> m_robot;

    static QPointer<QUndoStack> s_undoStack;
};
