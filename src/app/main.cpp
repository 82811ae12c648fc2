// Vellacor's entry point: the log phase, the application identity and object, the Coordinate
// type, the configuration phase and the command line's first pass, in that order.

#include "config.h"
#include "coordinate.h"
#include "logger.h"
#include "startup.h"
#include "version.h"

#include <QApplication>
#include <QDebug>
#include <QFont>
#include <QSettings>

int main(int argc, char *argv[])
{
    // The identity comes first so that the log header and the default log folder (which
    // depends on the application name) are right from the first line.
    Version::setApplicationIdentity();
    auto log = startLogging(argc, argv);

    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    int exitCode = 0;
    {
        QApplication app(argc, argv);
        Coordinate::registerType();
        auto services = startConfiguration();

        QFont font = QApplication::font();
        const int fontSize = services->config->value(QStringLiteral("fontSize")).toInt();
        if (fontSize > 0) {
            font.setPointSize(fontSize);
            QApplication::setFont(font);
        }

        const StartupOptions options = applyStartupArguments(QApplication::arguments(), *services->config);
        qInfo() << "Hardware mode:" << options.hardwareMode << "set-up mode:" << options.setupMode;
        services->config->sync();
    }
    return exitCode;
}
