#include "surfacefinder.h"

#include "dispenser.h"
#include "dispensercalibration.h"
#include "electronics.h"
#include "hardware.h"
#include "progress.h"
#include "robot.h"

#include <QDebug>

namespace {
// The search's question "may I calibrate the dispenser and go on?": yes, once it has been
// calibrated; no when the calibration failed (the board stopped answering).
class Callback : public Robot::FindSurfaceCallback
{
public:
    Callback(Dispenser *dispenser, QObject *window)
        : m_dispenser(dispenser)
        , m_window(window)
    {
    }
    bool calibrateDispenser() override { return DispenserCalibration::present(m_dispenser, m_window); }

private:
    Dispenser *m_dispenser;
    QObject *m_window;
};

// The monitor is back in the state it had after any search, also when a Z step throws out of
// it: running for a search from the window, still off inside a print that switched it off.
class MonitoringRestorer
{
public:
    explicit MonitoringRestorer(Electronics *electronics)
        : m_electronics(electronics)
        , m_wasMonitoring(electronics->dispenser() && electronics->dispenser()->isMonitoring())
    {
    }
    ~MonitoringRestorer()
    {
        if (m_electronics)
            m_electronics->setMonitoring(m_wasMonitoring);
    }
    MonitoringRestorer(const MonitoringRestorer &) = delete;
    MonitoringRestorer &operator=(const MonitoringRestorer &) = delete;

private:
    QPointer<Electronics> m_electronics;
    bool m_wasMonitoring;
};
} // namespace

SurfaceFinder::SurfaceFinder(QObject *window)
    : m_window(window)
{
}

SurfaceFinder::~SurfaceFinder() = default;

bool SurfaceFinder::find(Progress *progress)
{
    Hardware *hardware = Hardware::instance();
    Robot *robot = hardware ? hardware->robot() : nullptr;
    Electronics *electronics = hardware ? hardware->electronics() : nullptr;
    if (!robot) {
        qWarning().noquote() << "Cannot find the surface: no robot is connected.";
        return false;
    }
    if (!electronics || electronics->type() == 0) {
        qWarning().noquote() << "Cannot find the surface: the electronics board was not found.";
        return false;
    }
    Dispenser *dispenser = electronics->dispenser();
    if (!dispenser) {
        qWarning().noquote() << "Cannot find the surface: the electronics board has no dispenser.";
        return false;
    }

    const ProgressTextSaver saver(progress);
    if (progress)
        progress->setText(QStringLiteral("Finding Surface..."));
    const MonitoringRestorer restorer(electronics);
    Callback callback(dispenser, m_window.data());
    return robot->findSurface(electronics, progress, &callback);
}
