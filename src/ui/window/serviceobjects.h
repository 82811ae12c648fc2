#pragma once
// The long-lived service objects of a run: the hardware aggregate, the three calibrations and
// the project, each the single instance of its class while it lives. Created in that order
// after the configuration; destroyed in reverse (the remote control first, when there is one).

#include <QString>

#include <memory>

class AxisCalibration;
class Hardware;
class InterstitialCalibration;
class Project;
class QObject;
class QSettings;
class SurfaceCalibration;

class ServiceObjects
{
public:
    ServiceObjects();
    ~ServiceObjects();

    // VELLACOR_PROJECT_FILE, else the remembered "project/last" (empty when absent).
    static QString projectPath(const QSettings &settings);
    // Writes "project/last" = the project's path.
    void saveProjectPath(QSettings &settings) const;

    Hardware *hardware() const { return m_hardware.get(); }
    Project *project() const { return m_project.get(); }

    // The remote control, made by start-up after the project path; destroyed first.
    std::unique_ptr<QObject> remoteControl;

private:
    std::unique_ptr<Hardware> m_hardware;
    std::unique_ptr<SurfaceCalibration> m_surface;
    std::unique_ptr<InterstitialCalibration> m_interstitial;
    std::unique_ptr<AxisCalibration> m_axis;
    std::unique_ptr<Project> m_project;
};
