#pragma once
// The configuration phase of start-up: the resource manager, the user settings store, the
// configuration directory, the root Config, the first-run defaults and "defaults.xml"; and the
// first pass over the command line. The objects live in main and die in reverse order: root
// Config, settings store, resource manager.

#include <QStringList>
#include <QVariantMap>

#include <memory>

class Config;
class QSettings;
class ResourceManager;

struct CoreServices
{
    std::unique_ptr<ResourceManager> resources;
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<Config> config;

    CoreServices();
    ~CoreServices();
};

// VELLACOR_CONFIG when set and not empty, else "config" beside the executable; canonical, and
// empty when the directory does not exist.
QString findConfigurationDirectory();

// Steps of the configuration phase up to and including the merge of "defaults.xml".
std::unique_ptr<CoreServices> startConfiguration();

// The values a first run stores, at this moment (the font size is the application's).
QVariantMap firstRunValues();
// Makes them the lowest defaults of config, and writes them when the store has no
// "project/autoSave" (a first run).
void writeFirstRunDefaults(Config &config, QSettings &settings);

struct StartupOptions
{
    int hardwareMode = 3; // 0 runs without hardware
    bool setupMode = false;
    bool launchCamera = true; // false: "-no-camera" keeps the camera program from starting
};

// First pass over the arguments (the program name first): "-config" merges (outranking a robot
// model's file and the values the first run stored), "-robot" writes
// "product", "-no-hardware" and "-setup" set their modes, "-no-camera" keeps the camera program
// from starting; everything else is left for later.
StartupOptions applyStartupArguments(const QStringList &arguments, Config &config);
