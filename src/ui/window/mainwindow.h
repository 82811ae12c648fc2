#pragma once
// The program's one top-level window: the central area (robot deck or the selected pattern
// under a tab bar), the fixed toolbar of robot actions, the docks with their Window menu, the
// menu bar and the status bar with the relay indicator. It owns the program's undo stack;
// views push their commands through the statics here, which forward to UndoHistory.

#include "projectlock.h"
#include "remotewindow.h"
#include "resumestate.h"

#include <QByteArray>
#include <QList>
#include <QMainWindow>
#include <QPointer>

#include <functional>

struct BoundingBox;
class Command;
struct Coordinate;
class Dispenser;
class LogView;
class Pattern;
class PatternViewer;
class ProgressView;
class QAction;
class QDockWidget;
class QLabel;
class QMenu;
class QStackedLayout;
class QTabBar;
class QTimer;
class QToolBar;
class QUndoStack;
class QUrl;
class RelayControl;
class Robot;
class RobotView;

class MainWindow : public QMainWindow, public RemoteWindow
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

    // How the window reaches the desktop: opening a folder or file URL, and starting a program
    // detached. Tests replace them; an empty function restores the system's.
    using UrlOpener = std::function<bool(const QUrl &url)>;
    using ProgramStarter = std::function<bool(const QString &program, const QStringList &arguments)>;
    static void setUrlOpener(UrlOpener opener);
    static void setProgramStarter(ProgramStarter starter);
    // The camera companion program beside ours ("Lumitra", or "Lumitra.exe" on Windows).
    static QString lumitraPath();
    // Where lumitraPath looks: beside our executable unless set. Tests point it at their own
    // folder, since test programs running side by side share one executable folder.
    static void setProgramDirectory(const QString &directory);

    LogView *logView() const { return m_logView; }
    // Why a surface search failed, for the operator (the causes the finder names in the log).
    static QString surfaceFailureText();
    QToolBar *toolBar() const { return m_toolBar; }
    QMenu *windowMenu() const { return m_windowMenu; }
    QMenu *recentMenu() const { return m_recentMenu; }
    QLabel *relayStatusLabel() const { return m_relayLabel; }
    QTabBar *tabBar() const { return m_tabBar; }
    RobotView *robotView() const { return m_robotView; }
    PatternViewer *patternViewer() const { return m_patternViewer; }
    // 0 while the robot deck is shown, 1 while the pattern viewer is.
    int centralIndex() const;
    Robot *robot() const;

    // The first dock whose objectName is the name; null when none.
    QDockWidget *findDock(const QString &name) const;
    // Shows and raises the dock of that objectName, when there is one.
    void showDock(const QString &name);
    void rebuildWindowMenu();
    // Creates a dock around the view in the area and appends it to the dock list.
    QDockWidget *addDock(QWidget *view, const QString &title, const QString &name, Qt::DockWidgetArea area);

    // ---- Projects, patterns, recent files, autosave ----
    // True when the project may be replaced or the window closed.
    // Titled by what replacing the project is for ("New Project", "Open Project").
    bool maybeSave(const QString &title);
    // Saves to path; a failure shows its error box and changes nothing.
    bool saveProject(const QString &path);
    // A project (suffix "Vellacor", any case) or a pattern or drawing.
    void openFile(const QString &path);
    void openProject(const QString &path);
    // Loads and adds a pattern without selecting it; null when the file holds no layer.
    Pattern *importPattern(const QString &path);
    void addRecentFile(const QString &path);
    void updateRecentFileActions();
    QList<QAction *> recentFileActions() const { return m_recentActions; }
    void autosave();
    void applyAutosaveInterval();
    QTimer *autosaveTimer() const { return m_autosaveTimer; }
    bool isProjectChanged() const { return m_projectChanged; }
    void updateTitle();

    void newProject();
    void openFiles();
    void save();
    void saveAs();
    void closePattern();

    // ---- Printing ----
    // One print of the pattern in the pattern viewer; true when it ran to its end (neither
    // cancelled, failed nor refused).
    bool print(bool resume, bool useResumeOffset) override;
    // The File menu's "Print": the print dialog, then print.
    void printFromDialog();
    // What the print's Cancel button does, for callers other than the button (the remote
    // "stop" cancels every long operation through cancelLongOperation): the running print notices at its next
    // poll and ends through its one cancel path (motors stopped, drawing and board off, head lifted to the
    // safe height, "PRINT CANCELLED"); print() then answers false. False when no print is running.
    bool cancelPrint();
    // The X/Y shift a resume with offset adjustment would apply now; unset when there is no
    // paused print or no robot position.
    Coordinate resumeShift() const;
    bool isPaused() const { return m_paused; }
    int pausedItemCount() const { return m_pausedItemCount; }
    ResumeState savedResumeState() const { return m_resumeState; }

    // ---- Robot, hardware and tools ----
    bool calibrateDispenser(Dispenser *dispenser) override;
    bool isBusy() const override;
    PrintOutcome lastPrintOutcome() const override { return m_lastPrintOutcome; }
    bool cancelLongOperation() override;

    // Follows the hardware aggregate: the robot (which enables the robot actions), the Window
    // menu and the relay indicator. Runs at construction and on every Hardware::changed.
    void hardwareChanged();
    void setRobot(Robot *robot);
    void checkHoming();
    // After a cancelled or failed homing: says so (log, status bar, a warning box).
    void reportNotHomed(bool cancelled);
    void updateRelayStatus();
    void updateGoToSubstrate();
    void showInExplorer(const QString &path);

    void home();
    void goToSubstrate();
    void safeHeight();
    void findSurface();
    void launchLumitra();
    void hardwareDialog();
    void robotSettings();
    void systemTest();
    void runDispenserCalibrationDialog();
    void about();

    // The 22 corners the system test visits, inside the platen box by 1000 um (not below its
    // floor); the first is the start point P0.
    static QList<Coordinate> systemTestPoints(const BoundingBox &platen);
    // The text shown when a robot move was refused (Robot::Exception).
    static QString robotExceptionText(int exception);

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    struct DockEntry
    {
        QPointer<QAction> action;
        QDockWidget *dock = nullptr;
    };
    enum SaveAnswer { Proceed, Declined, SaveFailed };

    QAction *newAction(QMenu *menu, const QString &text, const QKeySequence &shortcut = QKeySequence());
    void createToolBar();
    void createDocks();
    QWidget *scrollable(QWidget *view);
    void widenForCalibration(QDockWidget *calibration);
    void arrangeDocks(QDockWidget *left, QDockWidget *right, QDockWidget *rightTabs, QDockWidget *bottom);
    void createMenus();
    void createStatusBar();
    void settingChanged(const QString &key);
    void setDebugMode();
    SaveAnswer askToSave(const QString &title);
    // Changes since the last save, load or New: an undo step or any Project::changed.
    bool hasUnsavedWork() const;
    // Saves to path without any box; false with the reason in *error.
    bool writeProject(const QString &path, QString *error);
    void markSaved();
    // A file that loads nothing or drops items says so in a box.
    Pattern *loadPattern(const QString &path);
    void reportLoadProblems(const QString &path, const QStringList &problems);
    void tabChanged(int index);
    void patternAdded(Pattern *pattern);
    void patternRemoved(Pattern *pattern);
    void patternSelected(Pattern *pattern);
    // Runs a robot action; a refused move (Robot::Exception) is reported, never let through.
    void guarded(const std::function<void()> &action);

    LogView *m_logView = nullptr;
    bool m_docksArranged = false;
    QList<int> m_arrangedWidths; // left and right column after the default arrangement
    QSize m_arrangedSize;
    RobotView *m_robotView = nullptr;
    PatternViewer *m_patternViewer = nullptr;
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
    QList<QAction *> m_recentActions;
    QMenu *m_windowMenu = nullptr;
    QLabel *m_relayLabel = nullptr;
    QPointer<RelayControl> m_relay;
    QPointer<Robot> m_robot;

    QTimer *m_autosaveTimer = nullptr;
    bool m_projectChanged = false;
    // The project file's lock against a second instance, held while it is open here.
    ProjectLock m_projectLock;
    // An autosave is showing its error box; a second one must not stack on it.
    bool m_autosaving = false;

    bool m_paused = false;
    PrintOutcome m_lastPrintOutcome = PrintFailed;
    int m_pausedItemCount = 0;
    QByteArray m_pausedFingerprint;
    ResumeState m_resumeState;
    QPointer<ProgressView> m_printProgress;

    static QPointer<QUndoStack> s_undoStack;
};
