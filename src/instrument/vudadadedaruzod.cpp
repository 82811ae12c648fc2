/*
 * Narrows the Tarn robot to its Z axis and makes its availability depend on a file in the resource
 * directory.
 */
#include "vudadadedaruzod.h"

#include "config.h"

#include <QDir>

const QString VudadadedAruzod::ModelName = Robot::registerModel(
    QStringLiteral("Dispenser Tester"), [] { return static_cast<Robot *>(new VudadadedAruzod); }, true);

VudadadedAruzod::VudadadedAruzod(QObject *parent)
    : DropwrightTarn(parent)
{
}

VudadadedAruzod::~VudadadedAruzod() = default;

int VudadadedAruzod::axisMask() const
{
    return AxisZ;
}

bool VudadadedAruzod::isAvailable() const
{
    const ResourceManager *resources = ResourceManager::instance();
    // Without a resource manager the directory comes from Config, so the check still works.
    const QDir dir = resources ? resources->directory() : QDir(Config::resolvePath(QString()));
    return dir.exists(QStringLiteral("Dispenser Tester.xml"));
}
