/*
 * Brings up the objects the rest of the program leans on, then lets the command line adjust them.
 * startConfiguration builds each object before the one that needs it and returns them in one
 * owner. The Config it leaves behind is what applyStartupArguments later merges into and writes
 * to, so that pass has to come second.
 */
#include "startup.h"

#include "config.h"
#include "settingsstore.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>

CoreServices::CoreServices() = default;

CoreServices::~CoreServices()
{
    // Config was given a raw pointer to the settings, so it has to go before them.
    config.reset();
    settings.reset();
    resources.reset();
}

QString findConfigurationDirectory()
{
    QString dir = qEnvironmentVariable("VELLACOR_CONFIG");
    if (dir.isEmpty())
        dir = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("config"));
    // A path that does not exist turns into the empty text here, so a mistyped VELLACOR_CONFIG
    // does not fall back to "config" beside the executable.
    return QFileInfo(dir).canonicalFilePath();
}

QVariantMap firstRunValues()
{
    return {
        {QStringLiteral("project/autoSave"), 60},
        {QStringLiteral("pattern/closeAfterPrint"), false},
        {QStringLiteral("pattern/allowMultiple"), true},
        {QStringLiteral("fontSize"), QGuiApplication::font().pointSize()},
    };
}

void writeFirstRunDefaults(Config &config, QSettings &settings)
{
    // The defaults are set on every run; the key tested next decides just whether they are also
    // stored. That one key stands for the whole set.
    config.setFirstRunValues(firstRunValues());
    if (!settings.contains(QStringLiteral("project/autoSave")))
        config.writeFirstRunValues();
}

std::unique_ptr<CoreServices> startConfiguration()
{
    auto services = std::make_unique<CoreServices>();
    services->resources = std::make_unique<ResourceManager>();
    // Opened without a parent, so the unique_ptr is the sole owner.
    services->settings.reset(SettingsStore::open());
    const QString directory = findConfigurationDirectory();
    qInfo() << "Resources:" << directory;
    services->config = std::make_unique<Config>(services->settings.get(), directory);
    writeFirstRunDefaults(*services->config, *services->settings);
    services->config->mergeFile(Config::resolvePath(QStringLiteral("defaults.xml")));
    return services;
}

StartupOptions applyStartupArguments(const QStringList &arguments, Config &config)
{
    StartupOptions options;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &arg = arguments[i];
        // An option that is the last argument has no value and is passed over. Otherwise ++i
        // consumes the next argument whatever it looks like: "-robot -setup" stores "-setup" as
        // the product and leaves setupMode false.
        if (arg == QLatin1String("-config") && i + 1 < arguments.size())
            config.mergeOverrideFile(arguments[++i]);
        else if (arg == QLatin1String("-robot") && i + 1 < arguments.size())
            config.setValue(QStringLiteral("product"), arguments[++i]);
        else if (arg == QLatin1String("-no-hardware"))
            options.hardwareMode = 0;
        else if (arg == QLatin1String("-setup"))
            options.setupMode = true;
        else if (arg == QLatin1String("-no-camera"))
            options.launchCamera = false;
    }
    return options;
}
