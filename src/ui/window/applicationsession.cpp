#include "applicationsession.h"

#include "config.h"
#include "dispensercalibration.h"
#include "dispensercalibrationview.h"
#include "mainwindow.h"
#include "project.h"
#include "remotecontrol.h"
#include "robot.h"
#include "serviceobjects.h"
#include "settingsstore.h"
#include "startup.h"
#include "vellacorstyle.h"
#include "windowplacement.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QSettings>
#include <QStyle>
#include <QStyleFactory>
#include <QSurfaceFormat>
#include <QTimer>

#include <exception>

void ApplicationSession::prepareApplication(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);

    if (argc > 0 && argv && argv[0])
        addPluginPath(QString::fromLocal8Bit(argv[0]));

    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setOption(QSurfaceFormat::DeprecatedFunctions, true);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    QSurfaceFormat::setDefaultFormat(format);
}

QString ApplicationSession::addPluginPath(const QString &programFile)
{
    // Added, never the only path: with a system Qt the platform plugins live in Qt's own
    // folder, and without them the program could not open a window at all.
    const QString plugins = QFileInfo(programFile).absoluteDir().filePath(QStringLiteral("Plugins"));
    if (!QFileInfo(plugins).isDir())
        return QString();
    QCoreApplication::addLibraryPath(plugins);
    return QFileInfo(plugins).canonicalFilePath();
}

void ApplicationSession::installStyle(QApplication &app)
{
    // A fresh instance of the current style under the proxy (which owns it); the application
    // owns the proxy and deletes the style it replaces.
    const QString current = QApplication::style() ? QApplication::style()->objectName() : QString();
    app.setStyle(new VellacorStyle(current.isEmpty() ? nullptr : QStyleFactory::create(current)));
}

void ApplicationSession::applyFont(const Config &config)
{
    QFont font = QApplication::font();
    const int size = config.value(QStringLiteral("fontSize")).toInt();
    if (size <= 0) {
        qWarning() << "Ignoring font size" << size;
        return;
    }
    font.setPointSize(size);
    QApplication::setFont(font);
}

void ApplicationSession::applyWindowIcon()
{
    QApplication::setWindowIcon(QIcon(QStringLiteral(":Vellacor.ico")));
}

bool ApplicationSession::setupModeFromEnvironment()
{
    return qEnvironmentVariable("VELLACOR_SETUP") == QLatin1String("1");
}

ApplicationSession::ApplicationSession(QSettings *settings, const StartupOptions &options)
    : m_settings(settings)
    , m_hardwareMode(options.hardwareMode)
    , m_setupMode(options.setupMode)
    , m_launchCamera(options.launchCamera)
{
}

ApplicationSession::~ApplicationSession()
{
    delete m_window.data();
    if (m_services && m_services->project())
        m_services->project()->clear();
    m_services.reset();
    DispenserCalibration::setPresenter(DispenserCalibration::Presenter());
}

QString ApplicationSession::exceptionTitle()
{
    return QApplication::translate("ApplicationSession", "Exception");
}

void ApplicationSession::start()
{
    m_services = std::make_unique<ServiceObjects>();
    // The remembered project is only a candidate: the project stays untitled until its file
    // has loaded, so a file that fails to load never receives a save.
    const QString remembered = m_settings ? ServiceObjects::projectPath(*m_settings) : QString();
    m_services->project()->setPath(QString());
    m_services->remoteControl = std::make_unique<RemoteControl>();
    // The surface search shows the calibration view over the window when it needs one.
    DispenserCalibrationView::installPresenter();

    m_window = new MainWindow;
    const QRect geometry =
        m_settings ? m_settings->value(QStringLiteral("window/geometry")).toRect() : QRect();
    // Saved on another screen, perhaps a larger one: the docks and the status bar must be
    // reachable, so the window is placed on the available area.
    const QSize least = m_window->minimumSizeHint();
    if (geometry.isValid()) {
        m_window->setGeometry(WindowPlacement::fitToScreen(geometry, least));
    } else if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        // The first start has no saved geometry: the window takes the screen, maximised, rather
        // than the toolkit's default of two thirds of it, where the deck view and the side
        // columns are too narrow for their contents. Without a window manager to maximise it,
        // it is still as large as the screen's available area.
        m_window->setGeometry(screen->availableGeometry());
    }
    const bool maximized =
        !geometry.isValid() || (m_settings && m_settings->value(QStringLiteral("window/maximized")).toBool());
    if (maximized)
        m_window->showMaximized();
    else
        m_window->show();
    if (geometry.isValid() && !maximized) {
        // Once shown the window manager's frame is known: the title bar belongs on the screen too.
        const QMargins frame = WindowPlacement::frameMargins(m_window->frameGeometry(), m_window->geometry());
        if (!frame.isNull())
            m_window->setGeometry(WindowPlacement::fitToScreen(m_window->geometry(), least, frame));
    }

    if (m_settings) {
        if (!m_settings->contains(QStringLiteral("lumitra/launch")))
            m_settings->setValue(QStringLiteral("lumitra/launch"), true);
        if (m_launchCamera && m_settings->value(QStringLiteral("lumitra/launch")).toBool()) {
            // Fires once an event loop runs, which may be inside a hardware dialog.
            QPointer<MainWindow> window = m_window;
            QTimer::singleShot(100, m_window, [window] {
                if (window)
                    window->launchLumitra();
            });
        }
    }

    HardwareStartup hardware(m_window, m_hardwareMode, m_setupMode);
    if (m_modifiers)
        hardware.setModifierQuery(m_modifiers);
    if (m_setupDialog)
        hardware.setSetupDialog(m_setupDialog);
    m_hardwareMode = hardware.run();

    if (m_settings && m_window)
        m_window->restoreState(m_settings->value(QStringLiteral("window/state")).toByteArray(), 0);

    if (!m_window)
        return;
    openCommandLineFiles(m_window, m_arguments, remembered);
    // Nothing loaded: "project/last" keeps naming the remembered file for the next start.
    m_keepRememberedProject = !remembered.isEmpty() && m_services->project()->path().isEmpty();
}

QString ApplicationSession::openCommandLineFiles(MainWindow *window, const QStringList &arguments,
                                                 const QString &projectPath)
{
    QString path = projectPath;
    bool named = false;
    QStringList patterns;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("-pattern") && i + 1 < arguments.size()) {
            const QString file = arguments.at(++i);
            if (QFileInfo(file).isFile())
                patterns << file;
            continue;
        }
        // The values of the first pass's options are theirs, whatever their names end in.
        if ((argument == QLatin1String("-config") || argument == QLatin1String("-robot") ||
             argument == QLatin1String("-log_file")) &&
            i + 1 < arguments.size()) {
            ++i;
            continue;
        }
        // The text after the last dot, in any case, as File > Open takes it.
        const int dot = argument.lastIndexOf(QLatin1Char('.'));
        const QString suffix = dot < 0 ? QString() : argument.mid(dot + 1);
        if (suffix.compare(QLatin1String("Vellacor"), Qt::CaseInsensitive) == 0) {
            path = QFileInfo(argument).absoluteFilePath();
            named = true;
        } else if (suffix.compare(QLatin1String("pattern"), Qt::CaseInsensitive) == 0 ||
                   suffix.compare(QLatin1String("dxf"), Qt::CaseInsensitive) == 0) {
            patterns << argument;
        }
    }
    // The project first, then the patterns into it: loading a project replaces its contents.
    // A remembered project that has gone is no news to the operator: the log says so and the
    // program starts untitled; one named on the command line reports why it did not open.
    if (!path.isEmpty()) {
        if (!named && !QFileInfo::exists(path))
            qWarning().noquote()
                << QStringLiteral("The last project %1 is not there; starting untitled").arg(path);
        else
            window->openProject(path);
    }
    for (const QString &pattern : qAsConst(patterns)) {
        if (window)
            window->importPattern(pattern);
    }
    return path;
}

int ApplicationSession::exec(const EventLoop &loop)
{
    try {
        return loop();
    } catch (const std::exception &e) {
        qCritical().noquote() << "Exception:" << e.what();
        showException(QString::fromLocal8Bit(e.what()));
    } catch (Robot::Exception e) {
        // An enum, not a std::exception: without this the program would terminate unsaved.
        qCritical().noquote() << "Robot exception:" << int(e);
        showException(e == Robot::OutsidePlaten
                          ? QApplication::translate("ApplicationSession",
                                                    "The robot was asked to move outside the platen.")
                          : QApplication::translate("ApplicationSession", "Robot error %1.").arg(int(e)));
    } catch (...) {
        qCritical().noquote() << "Unknown exception";
        showException(QApplication::translate("ApplicationSession", "Unknown exception."));
    }
    return 1;
}

void ApplicationSession::showException(const QString &text)
{
    QMessageBox::critical(m_window, exceptionTitle(), text, QMessageBox::Ok);
}

void ApplicationSession::saveState()
{
    if (!m_settings)
        return;
    if (m_services && !(m_keepRememberedProject && m_services->project()->path().isEmpty()))
        m_services->saveProjectPath(*m_settings);
    if (m_window) {
        m_settings->setValue(QStringLiteral("window/state"), m_window->saveState(0));
        // The size to come back to when it is maximized again, or restored by the operator.
        // A window that was never shown unmaximized has no normal geometry: the stored one stays.
        const bool maximized = m_window->isMaximized();
        QRect geometry = maximized ? m_window->normalGeometry() : m_window->geometry();
        // Maximised since the first start, the window has no normal size yet: the maximised
        // one stands in for it.
        if (!geometry.isValid() && !m_settings->value(QStringLiteral("window/geometry")).toRect().isValid())
            geometry = m_window->geometry();
        if (geometry.isValid())
            m_settings->setValue(QStringLiteral("window/geometry"), geometry);
        m_settings->setValue(QStringLiteral("window/maximized"), maximized);
    }
    SettingsStore::sync(*m_settings);
}

int ApplicationSession::run(const EventLoop &loop)
{
    start();
    const int code = exec(loop);
    saveState();
    return code;
}
