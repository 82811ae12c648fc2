// Homing of the Tarn family: Z is referenced first, alone, then X and Y together. Each axis runs
// to its reference switch, is stopped and zeroed, backs off the switch and is zeroed again.
// Every wait is bounded by the time the axis needs to cross the platen at its homing velocity;
// a failed or cancelled run stops the motors and says why.

#include "dropwrighttarn.h"

#include "clock.h"
#include "progress.h"

#include <QDebug>
#include <QTimer>

#include <cmath>

namespace {
// Reference-run velocities, um/s.
constexpr double ZReferenceVelocity = 4000;
constexpr double XYReferenceVelocity = 10000;
// How long X and Y may take to back off their switches before one is taken to run away.
constexpr double XYSettlingSeconds = 10;
// A status above this means the axis stands on a switch.
constexpr int SwitchStatus = 163;
// Pause between status queries of a run to the switch (ms): keeps the line from being flooded.
constexpr qint64 StatusPollPauseMs = 2;

const char *const CancelledText = "Homing cancelled; motors stopped.";
} // namespace

double DropwrightTarn::homingTimeout(int mask, double velocity) const
{
    const BoundingBox box = platenBounds();
    double longest = 0;
    for (int axis = 0; axis < 3; ++axis) {
        if (!(mask & (1 << axis)))
            continue;
        // Without a platen box the stage length is unknown: allow a metre.
        const double extent = box.isEmpty() ? 1e6 : box.max[axis] - box.min[axis];
        longest = std::max(longest, extent / velocity);
    }
    // The run may start at the far end and then has to back off again.
    return 2 * longest + 10;
}

void DropwrightTarn::sendAll(int axis, const QStringList &commands)
{
    for (const QString &text : commands)
        command(axis, text);
}

bool DropwrightTarn::runUntilSwitch(int mask, double seconds, Progress *progress, const char *what)
{
    // With one axis the caller stops and zeroes it; with two, each is stopped and zeroed as it
    // arrives, while the other runs on.
    const bool stopEach = (mask & (mask - 1)) != 0;
    const Deadline deadline(static_cast<qint64>(seconds * 1000));
    int pending = mask;
    while (pending) {
        for (int axis = 0; axis < 3; ++axis) {
            const int bit = 1 << axis;
            if (!(pending & bit) || readStatus(axis) <= SwitchStatus)
                continue;
            if (stopEach)
                sendAll(axis, {QStringLiteral("S"), QStringLiteral("D0")});
            pending &= ~bit;
        }
        if (!pending)
            break;
        if (progress && progress->cancelled()) {
            qWarning() << CancelledText;
            return false;
        }
        if (deadline.hasExpired()) {
            qWarning().noquote() << QStringLiteral(
                                        "Homing failed: the %1 axis did not reach its reference switch "
                                        "within %2 s; motors stopped.")
                                        .arg(QLatin1String(what))
                                        .arg(seconds);
            return false;
        }
        Clock::sleep(StatusPollPauseMs);
    }
    return true;
}

bool DropwrightTarn::waitHoming(int mask, double seconds, Progress *progress, const char *what)
{
    if (waitForAxes(mask, true, seconds, progress))
        return true;
    if (progress && progress->cancelled())
        qWarning() << CancelledText;
    else
        qWarning().noquote()
            << QStringLiteral(
                   "Homing failed: the %1 axis did not come off its switch within %2 s; motors stopped.")
                   .arg(QLatin1String(what))
                   .arg(seconds);
    return false;
}

bool DropwrightTarn::homeZ(Progress *progress)
{
    if (progress) {
        progress->setText(QStringLiteral("Updating tuning parameters..."));
        progress->setProgress(0, 3);
    }
    updateTuning();
    if (progress) {
        progress->setProgress(1, 3);
        progress->setText(QStringLiteral("Homing Z axis..."));
        if (progress->cancelled()) {
            qWarning() << CancelledText;
            return false;
        }
    }

    const int mask = axisMask();
    for (int axis = 0; axis < 3; ++axis)
        if (mask & (1 << axis))
            command(axis, QStringLiteral("D0"));

    const double limit = homingTimeout(AxisZ, ZReferenceVelocity);
    sendAll(2, {QStringLiteral("p4"), QStringLiteral("d0"), QStringLiteral("i50")});
    setAxisVelocity(ZReferenceVelocity, 2);
    command(2, QStringLiteral("A"));
    if (!runUntilSwitch(AxisZ, limit, progress, "Z"))
        return false;

    sendAll(2, {QStringLiteral("S"), QStringLiteral("D0"), QStringLiteral("d1"), QStringLiteral("p3"),
                QStringLiteral("A")});
    if (!waitHoming(AxisZ, limit, progress, "Z"))
        return false;

    sendAll(2, {QStringLiteral("p2"), QStringLiteral("D0"), QStringLiteral("s0")});
    // Back to the manual velocities (switching through "no mode" so that they are sent even
    // when the robot was in manual mode already); this also restarts the poll.
    if (motionMode() == ManualMode)
        setMotionMode(NoMode);
    setMotionMode(ManualMode);
    if ((mask & AxisXY) == AxisXY)
        pollTimer()->stop(); // X and Y are still to come: no poll yet
    sendAll(2, {QStringLiteral("i50"), QStringLiteral("A")});
    return true;
}

bool DropwrightTarn::homeXY(Progress *progress)
{
    if (progress) {
        progress->setText(QStringLiteral("Homing XY axis..."));
        progress->setProgress(2, 3);
        if (progress->cancelled()) {
            qWarning() << CancelledText;
            return false;
        }
    }
    const double limit = homingTimeout(AxisXY, XYReferenceVelocity);

    // Off whatever switch each axis may stand on.
    command(0, QStringLiteral("i50"));
    command(1, QStringLiteral("i50"));
    command(0, QStringLiteral("d1"));
    command(1, QStringLiteral("d0"));
    sendAll(0, {QStringLiteral("p3"), QStringLiteral("A")});
    sendAll(1, {QStringLiteral("p3"), QStringLiteral("A")});
    const bool stopped = waitForAxes(AxisXY, true, XYSettlingSeconds, nullptr);
    command(0, QStringLiteral("D0"));
    command(1, QStringLiteral("D0"));

    if (!stopped) {
        // An axis still running after the settling time pushes against the switch at the far
        // end: send it the other way.
        const int running = movingAxes(AxisXY, true);
        if (running & AxisX) {
            command(1, QStringLiteral("D0"));
            sendAll(0, {QStringLiteral("S"), QStringLiteral("D0"), QStringLiteral("d0"), QStringLiteral("p3"),
                        QStringLiteral("A")});
        }
        if (running & AxisY) {
            command(0, QStringLiteral("D0"));
            sendAll(1, {QStringLiteral("S"), QStringLiteral("D0"), QStringLiteral("d1"), QStringLiteral("p3"),
                        QStringLiteral("A")});
        }
        if (!waitHoming(AxisXY, limit, progress, "XY"))
            return false;
    }

    // Reference runs: X towards d0, Y towards d1.
    sendAll(0, {QStringLiteral("d0"), QStringLiteral("p4")});
    setAxisVelocity(XYReferenceVelocity, 0);
    sendAll(1, {QStringLiteral("d1"), QStringLiteral("p4")});
    setAxisVelocity(XYReferenceVelocity, 1);
    command(0, QStringLiteral("i50"));
    command(1, QStringLiteral("i50"));
    command(0, QStringLiteral("A"));
    command(1, QStringLiteral("A"));
    if (!runUntilSwitch(AxisXY, limit, progress, "XY"))
        return false;

    // Back off the reference switches.
    command(0, QStringLiteral("d1"));
    command(1, QStringLiteral("d0"));
    command(0, QStringLiteral("i75"));
    command(1, QStringLiteral("i75"));
    sendAll(0, {QStringLiteral("p3"), QStringLiteral("A")});
    sendAll(1, {QStringLiteral("p3"), QStringLiteral("A")});
    if (!waitHoming(AxisXY, limit, progress, "XY"))
        return false;

    // Position mode with the counters zeroed where the axes stand.
    command(0, QStringLiteral("p2"));
    command(1, QStringLiteral("p2"));
    sendAll(0, {QStringLiteral("D0"), QStringLiteral("s")});
    sendAll(1, {QStringLiteral("D0"), QStringLiteral("s")});
    if (motionMode() == ManualMode)
        setMotionMode(NoMode);
    setMotionMode(ManualMode);
    command(0, QStringLiteral("A"));
    command(1, QStringLiteral("A"));
    return true;
}

bool DropwrightTarn::homeAxes(Progress *progress)
{
    if (!homeZ(progress))
        return false;
    // The dispenser tester has no X and Y.
    if ((axisMask() & AxisXY) != AxisXY)
        return true;
    return homeXY(progress);
}

void DropwrightTarn::home(Progress *progress)
{
    // Moves planned before homing would start from a position that homing invalidates.
    if (!moveQueue().isEmpty())
        cancelMoves();
    // The reference switches read as limits: a poll during the run would cancel it. No poll
    // runs until homing is over.
    QTimer *timer = pollTimer();
    const bool wasPolling = timer->isActive();
    timer->stop();

    const bool homed = homeAxes(progress);
    if (!homed)
        stopMotors();
    if ((homed || wasPolling) && !timer->isActive() && motionMode() != PrintingMode)
        timer->start();
}
