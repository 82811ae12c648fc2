#pragma once
// The main window with the objects it lives on (logger, hardware, surface calibration, project)
// and a modal-dialog watchdog, for tests that drive the window through its actions. A test
// class inherits it beside QObject, opens the window in init() and closes it in cleanup().

#include <QString>

#include <memory>

class Hardware;
class Logger;
class MainWindow;
class ModalWatchdog;
class Project;
class QAction;
class SurfaceCalibration;

class MainWindowFixture
{
protected:
    MainWindowFixture();
    ~MainWindowFixture();

    // Creates the objects in the order the program does, shows the window and clears the log.
    void openWindow();
    // Destroys them in the reverse order; fails the test for a dialog nobody expected or one
    // expected that never came.
    void closeWindow();

    QAction *action(const QString &name) const;

    std::unique_ptr<Logger> m_logger;
    std::unique_ptr<Hardware> m_hardware;
    std::unique_ptr<SurfaceCalibration> m_surface;
    std::unique_ptr<Project> m_project;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<ModalWatchdog> m_watchdog;
};
