// Vellacor's entry point: the log phase, the application identity and object, the Coordinate
// type, the configuration phase and the command line's first pass, in that order; then the
// session (service objects, main window, hardware, event loop) and the way down in reverse.

#include "applicationsession.h"
#include "config.h"
#include "coordinate.h"
#include "logger.h"
#include "mainwindow.h"
#include "quitsignalwatcher.h"
#include "startup.h"
#include "version.h"

#include <QApplication>
#include <QDebug>
#include <QSettings>

int main(int argc, char *argv[])
{
    // The identity comes first so that the log header and the default log folder (which
    // depends on the application name) are right from the first line.
    Version::setApplicationIdentity();
    auto log = startLogging(argc, argv);

    ApplicationSession::prepareApplication(argc, argv);
    int exitCode = 0;
    {
        QApplication app(argc, argv);
        ApplicationSession::installStyle(app);
        Coordinate::registerType();
        auto services = startConfiguration();

        ApplicationSession::applyFont(*services->config);
        ApplicationSession::applyWindowIcon();

        StartupOptions options = applyStartupArguments(QApplication::arguments(), *services->config);
        if (ApplicationSession::setupModeFromEnvironment())
            options.setupMode = true;

        {
            // Declared after the configuration so that it dies first: window, project,
            // remote control, calibrations, hardware; then the Config and the store.
            ApplicationSession session(services->settings.get(), options);
            session.setArguments(QApplication::arguments());
            QuitSignalWatcher quitSignals([&session] { return session.mainWindow(); });
            session.start();
            // A signal during start-up (inside a hardware dialog) has closed the window already.
            if (!quitSignals.received())
                exitCode = session.exec([] { return QApplication::exec(); });
            session.saveState();
        }
        services->config->sync();
    }
    return exitCode;
}
