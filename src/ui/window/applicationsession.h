#pragma once
// The part of start-up that follows the configuration phase: the service objects, the main
// window with its saved geometry, the hardware, the saved dock state, the event loop, and the
// way down again (state saved, window deleted, project cleared, services destroyed in reverse).
// main() keeps only the phases before it; tests run a session in-process with a scripted loop.

#include "hardwarestartup.h"

#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

class Config;
class MainWindow;
class QApplication;
class QSettings;
class QWidget;
class ServiceObjects;
struct StartupOptions;

class ApplicationSession
{
public:
    // What runs in place of QApplication::exec in tests; returns the exit code.
    using EventLoop = std::function<int()>;

    // Before the application object exists: high-resolution pixmaps, high-DPI scaling, the
    // "Plugins" folder beside the program added to the library paths, the OpenGL surface format.
    static void prepareApplication(int argc, char **argv);
    // Adds the "Plugins" folder beside the program file to the library paths when it exists;
    // the toolkit's own plugin folder stays. Returns the folder added, or empty.
    static QString addPluginPath(const QString &programFile);
    // After it exists: the application style.
    static void installStyle(QApplication &app);
    // "fontSize" as the application font's point size (ignored when not above 0), and the
    // window icon.
    static void applyFont(const Config &config);
    static void applyWindowIcon();
    // VELLACOR_SETUP is "1".
    static bool setupModeFromEnvironment();

    ApplicationSession(QSettings *settings, const StartupOptions &options);
    // Deletes the window, clears the project, then destroys the service objects.
    ~ApplicationSession();

    void setModifierQuery(HardwareStartup::ModifierQuery query) { m_modifiers = std::move(query); }
    void setSetupDialog(HardwareStartup::SetupDialog dialog) { m_setupDialog = std::move(dialog); }
    // The program's arguments (the program name first), for the files named on the command
    // line; none by default.
    void setArguments(const QStringList &arguments) { m_arguments = arguments; }

    // The second pass over the arguments: the last ".Vellacor" argument (any case) replaces the
    // project path, which is opened first (a remembered one only when its file is there); then
    // the "-pattern" files and the arguments ending in ".pattern" or ".dxf" (any case) are
    // imported into it. Returns the project path tried.
    static QString openCommandLineFiles(MainWindow *window, const QStringList &arguments,
                                        const QString &projectPath);

    // Services, project path, remote control, window (geometry restored, shown), the camera
    // program's launch, hardware, dock state, the command line's files and the project.
    void start();
    // Runs the loop. An exception escaping it is shown in an "Exception" box over the window
    // and gives exit code 1.
    int exec(const EventLoop &loop);
    // Writes "project/last", "window/state", "window/geometry" and "window/maximized".
    void saveState();
    // start, exec, saveState.
    int run(const EventLoop &loop);

    MainWindow *mainWindow() const { return m_window; }
    ServiceObjects *services() const { return m_services.get(); }
    int hardwareMode() const { return m_hardwareMode; }

    static QString exceptionTitle();

private:
    void showException(const QString &text);

    QSettings *m_settings;
    int m_hardwareMode;
    bool m_setupMode;
    bool m_launchCamera;
    HardwareStartup::ModifierQuery m_modifiers;
    HardwareStartup::SetupDialog m_setupDialog;
    std::unique_ptr<ServiceObjects> m_services;
    QPointer<MainWindow> m_window;
    QStringList m_arguments;
    // The remembered project did not load at start; the project has stayed untitled since.
    bool m_keepRememberedProject = false;
};
