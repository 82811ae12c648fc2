#include "robotfactory.h"

#include "dropwrightbrook.h"
#include "dropwrightbutte.h"
#include "dropwrightcreek.h"
#include "dropwrightfjord.h"
#include "dropwrighttarn.h"
#include "virtualrobot.h"
#include "vudadadedaruzod.h"

QList<RobotFactory::Model> RobotFactory::builtInModels()
{
    // Names are literals here: this runs on first use, possibly while other translation units
    // are still being initialised, so no model's static name member may be read.
    // Referring to each class here also keeps its object file (and its own registration) in a
    // statically linked program.
    return {
        {QStringLiteral("Dropwright Brook"), [] { return static_cast<Robot *>(new DropwrightBrook); }, false},
        {QStringLiteral("Dropwright Creek"), [] { return static_cast<Robot *>(new DropwrightCreek); }, true},
        {QStringLiteral("Dropwright Fjord"), [] { return static_cast<Robot *>(new DropwrightFjord); }, true},
        {QStringLiteral("Dropwright Butte"), [] { return static_cast<Robot *>(new DropwrightButte); }, true},
        {QStringLiteral("Dropwright Tarn"), [] { return static_cast<Robot *>(new DropwrightTarn); }, true},
        {QStringLiteral("Dispenser Tester"), [] { return static_cast<Robot *>(new VudadadedAruzod); }, true},
        {QStringLiteral("Virtual"), [] { return static_cast<Robot *>(new VirtualRobot); }, true},
    };
}

QMap<QString, Robot::Creator> &RobotFactory::registry()
{
    static QMap<QString, Robot::Creator> map = [] {
        QMap<QString, Robot::Creator> m;
        for (const Model &model : builtInModels())
            if (model.enabled && model.creator)
                m.insert(model.name, model.creator);
        return m;
    }();
    return map;
}

QString RobotFactory::registerModel(const QString &name, Robot::Creator creator, bool enabled)
{
    if (enabled && creator)
        registry().insert(name, std::move(creator));
    return name;
}

Robot *RobotFactory::create(const QString &name)
{
    const auto &map = registry();
    const auto it = map.constFind(name);
    if (it == map.constEnd() || !*it)
        return nullptr;
    Robot *robot = (*it)();
    if (robot)
        robot->setObjectName(name);
    return robot;
}

QStringList RobotFactory::models()
{
    return registry().keys();
}

QString Robot::registerModel(const QString &name, Creator creator, bool enabled)
{
    return RobotFactory::registerModel(name, std::move(creator), enabled);
}

Robot *Robot::create(const QString &name)
{
    return RobotFactory::create(name);
}

QStringList Robot::models()
{
    return RobotFactory::models();
}
