#include "serviceobjects.h"

#include "axiscalibration.h"
#include "hardware.h"
#include "interstitialcalibration.h"
#include "project.h"
#include "surfacecalibration.h"

#include <QSettings>

ServiceObjects::ServiceObjects()
{
    // Order matters: the calibrations read their stored values as they are created, and the
    // project and the views built later find them and the hardware through their instances.
    m_hardware = std::make_unique<Hardware>();
    m_surface = std::make_unique<SurfaceCalibration>();
    m_interstitial = std::make_unique<InterstitialCalibration>();
    m_axis = std::make_unique<AxisCalibration>();
    m_project = std::make_unique<Project>();
}

ServiceObjects::~ServiceObjects()
{
    remoteControl.reset();
    m_project.reset();
    m_axis.reset();
    m_interstitial.reset();
    m_surface.reset();
    m_hardware.reset();
}

QString ServiceObjects::projectPath(const QSettings &settings)
{
    const QString fromEnvironment = qEnvironmentVariable("VELLACOR_PROJECT_FILE");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return settings.value(QStringLiteral("project/last")).toString();
}

void ServiceObjects::saveProjectPath(QSettings &settings) const
{
    settings.setValue(QStringLiteral("project/last"), m_project->path());
}
