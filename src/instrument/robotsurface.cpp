// Robot: the surface search. The dispenser is the sensor: its response changes when the tip
// touches the substrate, so the head goes down in small Z steps until two samples agree.

#include "robot.h"

#include "commandlog.h"
#include "config.h"
#include "dispenser.h"
#include "electronics.h"
#include "progress.h"
#include "surfaceprobe.h"

#include <QDebug>

#include <algorithm>
#include <exception>

namespace {
// Lift before checking whether the dispenser needs calibrating (micrometres).
constexpr double CalibrationLift = 200;

// Adapts the two board objects to the interface the search works on. It owns neither pointer, so
// both objects must outlive the search that uses it.
class DispenserProbe : public SurfaceProbe
{
public:
    DispenserProbe(Electronics *electronics, Dispenser *dispenser)
        : m_electronics(electronics)
        , m_dispenser(dispenser)
    {
    }
    bool needsCalibration() override { return m_dispenser->needsCalibration(); }
    // Monitoring is switched through the electronics board but its state is read back from the
    // dispenser.
    void setMonitoring(bool on) override { m_electronics->setMonitoring(on); }
    bool isMonitoring() const override { return m_dispenser->isMonitoring(); }
    void takeBaseline() override { m_baseline = m_dispenser->statistics(); }
    // Judges a new sample against m_baseline, so takeBaseline() has to run before the first call.
    int sampleState() override { return m_dispenser->sampleState(m_baseline); }
    void announceSample() override { emit m_dispenser->newSample(); }

private:
    Electronics *m_electronics;
    Dispenser *m_dispenser;
    Dispenser::Statistics m_baseline{};
};

// Puts the dispenser monitor and the motion mode back however the search ends.
class SearchGuard
{
public:
    // Reads the motion mode at construction, so the guard must exist before the search sets its
    // own mode.
    SearchGuard(Robot *robot, SurfaceProbe &probe)
        : m_robot(robot)
        , m_probe(probe)
        , m_mode(robot->motionMode())
    {
    }
    ~SearchGuard()
    {
        if (m_monitoringOff)
            m_probe.setMonitoring(true);
        m_robot->setMotionMode(m_mode);
    }
    // The flag latches: a second call would find the monitor already off, and without the check it
    // would forget that the monitor has to come back on.
    void monitoringOff()
    {
        // Only a monitor that was running is switched back on afterwards.
        if (!m_monitoringOff)
            m_monitoringOff = m_probe.isMonitoring();
        m_probe.setMonitoring(false);
    }
    SearchGuard(const SearchGuard &) = delete;
    SearchGuard &operator=(const SearchGuard &) = delete;

private:
    Robot *m_robot;
    SurfaceProbe &m_probe;
    int m_mode;
    bool m_monitoringOff = false;
};

// A marginal reading gets one second chance. The repeat is returned as it is, even if marginal
// again, and the caller then counts it as an error.
int sampleOnce(SurfaceProbe &probe)
{
    int state = probe.sampleState();
    if (state == SurfaceProbe::Marginal)
        state = probe.sampleState();
    return state;
}
} // namespace

// An unset useSlowSurfaceApproach property converts to false, which selects the fast step.
bool Robot::findSurface(Electronics *electronics, Progress *progress, FindSurfaceCallback *callback)
{
    const bool slow = property(QStringLiteral("useSlowSurfaceApproach")).toBool();
    const double step = slow ? slowApproachStep() : fastApproachStep();
    const double lift = retryLift();
    if (CommandLog *log = CommandLog::instance())
        log->comment(QStringLiteral("find surface"));
    return searchSurface(electronics, step, lift, progress, callback);
}

// The probe lives on this stack frame, which is enough because the search runs to its end before
// returning.
bool Robot::searchSurface(Electronics *electronics, double step, double lift, Progress *progress,
                          FindSurfaceCallback *callback)
{
    Dispenser *dispenser = electronics ? electronics->dispenser() : nullptr;
    if (!dispenser) {
        qWarning() << "Surface finding needs the dispenser: no electronics board";
        return false;
    }
    DispenserProbe probe(electronics, dispenser);
    return searchSurfaceWith(probe, step, lift, progress, callback);
}

// Steps down until contact is confirmed. True means contact was found; cancelling, refused
// calibration, used-up retries and a caught exception all give false.
bool Robot::searchSurfaceWith(SurfaceProbe &probe, double step, double lift, Progress *progress,
                              FindSurfaceCallback *callback)
{
    // Declared outside the try block so that its restoring also follows the catch handlers and the
    // early return.
    SearchGuard guard(this, probe);
    bool aborted = false;
    try {
        setMotionMode(SurfaceFindingMode);

        if (probe.needsCalibration()) {
            stepUp(CalibrationLift);
            // Asked again after the lift, because the answer may differ once the tip is 200 um
            // higher; only a second yes involves the callback.
            if (probe.needsCalibration()) {
                qInfo() << "Dispenser needs calibration";
                if (!callback || !callback->calibrateDispenser()) {
                    qInfo() << "Dispenser calibration aborted";
                    return false;
                }
            }
        }

        Config *root = Config::instance();
        const int maxErrors =
            root ? root->value(QStringLiteral("surfaceFindingMaxErrors"), 200).toInt() : 200;
        // Attempts after the first; a negative setting means none (the search still runs once).
        int retriesLeft =
            std::max(0, root ? root->value(QStringLiteral("surfaceFindingRetryAttempts"), 0).toInt() : 0);

        // The baseline is taken with the monitor already off, the same condition under which the
        // samples compared with it are taken.
        guard.monitoringOff();
        probe.takeBaseline();

        bool found = false;
        int errors = 0;
        try {
            while (!found && !aborted && retriesLeft >= 0) {
                const int r1 = sampleOnce(probe);
                const int r2 = sampleOnce(probe);
                bool error = false;
                // Both samples must agree on a definite state: two Changed end the search, two
                // Unchanged allow one more step down.
                if (r1 == r2 && (r1 == SurfaceProbe::Changed || r1 == SurfaceProbe::Unchanged)) {
                    errors = 0;
                    if (r1 == SurfaceProbe::Changed)
                        found = true;
                    else
                        stepDown(step);
                } else if ((r1 == SurfaceProbe::Unchanged && r2 == SurfaceProbe::Changed) ||
                           (r1 == SurfaceProbe::Changed && r2 == SurfaceProbe::Unchanged)) {
                    errors = 0;
                    // A third sample settles a split pair. Anything but Unchanged counts as
                    // contact, so in doubt the head stays where it is instead of going lower.
                    if (sampleOnce(probe) == SurfaceProbe::Unchanged)
                        stepDown(step);
                    else
                        found = true;
                } else {
                    // Disagreeing pairs, and agreeing pairs that say neither contact nor no
                    // contact (no signal): without this bound a silent dispenser would keep a
                    // search without Progress running for ever.
                    error = true;
                }
                if (error) {
                    qInfo() << "Surface find error: ds1=" << r1 << " ds2=" << r2;
                    // Only consecutive errors add up, since each definite or split pair resets the
                    // count. With the default of 200, 199 bad pairs followed by a good one start
                    // again from zero.
                    if (++errors >= maxErrors) {
                        errors = 0;
                        // With a setting of 2, the first two full error counts log 2 and 1 and
                        // lift the head; the third takes retriesLeft from 0 to -1 and aborts. With
                        // 0, the first one aborts.
                        const int before = retriesLeft--;
                        if (retriesLeft < 0) {
                            qInfo() << "Maximum error samples reached: ABORTING";
                            aborted = true;
                        } else {
                            qInfo() << "RETRYING: attepts left = " << before;
                            stepUp(lift);
                        }
                    }
                }
                // Checked after the samples and any step of this pass, so a cancel makes the
                // result false even if contact was just found.
                if (progress && progress->cancelled())
                    aborted = true;
                probe.announceSample();
            }
        } catch (const std::exception &e) {
            qInfo() << "Surface finding EXCEPTION:" << e.what();
            aborted = true;
        }
    } catch (Robot::Exception) {
        qWarning() << "Surface finding EXCEPTION: the next step would leave the platen box";
        aborted = true;
    }
    return !aborted;
}
