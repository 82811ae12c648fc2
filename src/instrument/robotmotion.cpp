// Robot: the move queue, the poll, the Z steps and the blocking waits.

#include "robot.h"

#include "clock.h"
#include "commandlog.h"
#include "progress.h"

#include <QDebug>
#include <QStringBuilder>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {
// Two positions are the same on an axis within half a micrometre.
constexpr double Tolerance = 0.5;
// Travel stays at least this far below the top of the platen box.
constexpr double TopClearance = 1000;

void commandComment(const QString &text)
{
    if (CommandLog *log = CommandLog::instance())
        log->comment(text);
}

void commandLine(const QString &text)
{
    if (CommandLog *log = CommandLog::instance())
        log->line(text);
}

bool isFinite(const Coordinate &c)
{
    return std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.z);
}

const char *const PlatenMissing = "the platen corners \"platenMin\" and \"platenMax\" are not configured";

// A move may take this much longer than its distance at full speed before it counts as stalled:
// a factor on the travel time, then a fixed allowance for ramps, settling and the status queries
// of a serial line.
constexpr double DeadlineFactor = 1.5;
constexpr double DeadlineSeconds = 5;
// The speed (um/s) assumed for an axis whose velocity setting is missing or unusable.
constexpr double CrawlVelocity = 100;
} // namespace

Coordinate Robot::queueEndPosition()
{
    return queueEndFrom(readPosition());
}

Coordinate Robot::queueEndFrom(const Coordinate &current) const
{
    Coordinate end = current;
    for (const MoveQueueEntry &entry : qAsConst(m_queue))
        for (int axis = 0; axis < 3; ++axis)
            if (entry.mask & (1 << axis))
                end[axis] = entry.target[axis];
    return end;
}

bool Robot::travelHeight(const Coordinate &start, const Coordinate &target, double *height) const
{
    const double h = safePickupHeight();
    const BoundingBox platen = platenBounds();
    // Without a platen box the safe height itself may be the -max double fallback.
    if (platen.isEmpty() && !property(QStringLiteral("safePickupHeight")).isValid())
        return false;
    if (target.z == h) {
        *height = h;
    } else if (start.z > h || target.z > h) {
        *height = std::max(start.z, target.z);
    } else {
        if (platen.isEmpty())
            return false;
        *height = std::min(h, platen.max.z - TopClearance);
    }
    return std::isfinite(*height);
}

void Robot::goTo(const Coordinate &target, bool direct)
{
    if (!target.isSet() || !isFinite(target)) {
        qWarning().noquote()
            << QStringLiteral("Move refused: no valid target %1").arg(Coordinate::toString(target));
        return;
    }
    if (direct && !m_queue.isEmpty()) {
        m_queue.clear();
        stopMotors();
    }
    const Coordinate current = readPosition();
    recordCommand(current, current, 0);
    // Joined rather than arg()-formatted: every segment of a print passes through here.
    commandComment(QLatin1String("go to ") % Coordinate::toString(target) % QLatin1String(" delta=")
                   % Coordinate::toString(target - current)
                   % (direct ? QLatin1String(" [direct]") : QLatin1String(" [safely]")));

    // A safe move starts where the segments already queued will leave the head, so that its
    // travel height is right for that place and not for where the head happens to be now.
    const Coordinate start = queueEndFrom(current);
    const int mask = Coordinate::differenceMask(start, target, Tolerance);
    if (mask == 0)
        return;

    if (direct || (mask == AxisZ && m_queue.isEmpty())) {
        commandLine(QLatin1String("GOTO ") % Coordinate::toString(target) % QLatin1String(" [")
                    % Coordinate::axisName(mask) % QLatin1Char(']'));
        recordCommand(current, target, mask);
        moveTo(target, mask);
        return;
    }

    if (mask == AxisZ) {
        // Only Z differs from the end of the queue: it must wait for the queued travel.
        m_queue.append({target, AxisZ, 0});
        return;
    }

    double height = 0;
    if (!travelHeight(start, target, &height)) {
        qWarning().noquote() << QStringLiteral("Safe move to %1 refused: %2")
                                    .arg(Coordinate::toString(target), QLatin1String(PlatenMissing));
        return;
    }
    if (height != start.z)
        m_queue.append({Coordinate(start.x, start.y, height), AxisZ, 0});
    m_queue.append({target, mask & AxisXY, 0});
    if (target.z != height)
        m_queue.append({target, AxisZ, 0});
}

void Robot::goToSafeHeight()
{
    commandComment(QStringLiteral("go to safe height"));
    const BoundingBox platen = platenBounds();
    if (platen.isEmpty()) {
        qWarning().noquote() << QStringLiteral("Safe height refused: %1").arg(QLatin1String(PlatenMissing));
        return;
    }
    Coordinate p = readPosition();
    const double height = std::min(safePickupHeight(), platen.max.z - TopClearance);
    p.z = std::max(height, p.z);
    goTo(p, true);
}

void Robot::stepUp(double dz)
{
    Coordinate p = readPosition();
    p.z += dz;
    const BoundingBox box = platenBounds();
    const bool inside = !box.isEmpty() && box.containsXY(p) && p.z >= box.min.z && p.z <= box.max.z;
    if (!inside)
        throw OutsidePlaten;
    goTo(p, true);
}

void Robot::stepDown(double dz)
{
    stepUp(-dz);
}

void Robot::cancelMoves()
{
    m_queue.clear();
    stopMotors();
}

void Robot::beginMoving()
{
    if (m_moving)
        return;
    m_moving = true;
    emit startedMoving();
}

void Robot::endMoving()
{
    if (!m_moving)
        return;
    m_moving = false;
    m_position = readPosition();
    emit positionChanged(m_position);
    emit stoppedMoving();
}

void Robot::onTimeout()
{
    if (movingAxes(AxisAll, false) != 0) {
        beginMoving();
        const Coordinate p = readPosition();
        if (Coordinate::exactDifferenceMask(p, m_position) != 0) {
            m_position = p;
            emit positionChanged(p);
        }
        return;
    }

    if (!m_queue.isEmpty()) {
        const MoveQueueEntry entry = m_queue.takeFirst();
        const bool wasMoving = m_moving;
        if (entry.mask != 0) {
            commandLine(QLatin1String("go to ") % Coordinate::toString(entry.target) % QLatin1String(" [")
                        % Coordinate::axisName(entry.mask) % QLatin1Char(']'));
            recordCommand(readPosition(), entry.target, entry.mask);
            moveTo(entry.target, entry.mask);
        } else if (entry.wait > 0) {
            Clock::sleepSeconds(entry.wait);
        }
        if (!wasMoving) {
            // A pause entry on an idle stage starts nothing.
            if (entry.mask != 0)
                beginMoving();
            return;
        }
        // The previous segment has just ended: report it below.
    }

    if (m_moving) {
        m_moving = false;
        m_position = readPosition();
        emit positionChanged(m_position);
        emit stoppedMoving();
    }
}

bool Robot::waitUntilStopped(int mask, bool ignoreLimits, double timeoutSeconds, Progress *progress)
{
    const Stopwatch watch;
    bool served = false;
    while (timeoutSeconds == 0 || watch.elapsed() < timeoutSeconds * 1000) {
        if (movingAxes(mask, ignoreLimits) == 0) {
            if (m_queue.isEmpty()) {
                // Report the end of the segments started here as the timer's poll would.
                if (served && movingAxes(AxisAll, false) == 0)
                    onTimeout();
                return true;
            }
            // Idle motors with segments left: start the next one here, since without a
            // Progress no event (and so no timer) runs while we wait.
            onTimeout();
            served = true;
            continue;
        }
        if (progress && progress->cancelled())
            return false;
        // Lets the clock (and, in tests, emulated controllers) move on between status queries.
        Clock::sleep(1);
    }
    return false;
}

bool Robot::waitForAxes(int mask, bool ignoreLimits, double timeoutSeconds, Progress *progress)
{
    if (mask == 0)
        return true;
    return waitUntilStopped(mask, ignoreLimits, timeoutSeconds, progress);
}

bool Robot::waitForAxesStopped(int mask, Progress *progress)
{
    if (mask == 0)
        return true;
    return waitWithDeadline(mask, 0, progress);
}

bool Robot::waitForMove(int mask, double limitSeconds, Progress *progress)
{
    if (mask == 0)
        return true;
    return waitWithDeadline(mask, limitSeconds > 0 ? limitSeconds : DeadlineSeconds, progress);
}

double Robot::moveTimeLimit(const Coordinate &from, const Coordinate &to, int mask,
                            const Coordinate &velocity, const Coordinate &acceleration)
{
    double longest = 0;
    for (int axis = 0; axis < 3; ++axis) {
        if (!(mask & (1 << axis)))
            continue;
        const double d = std::fabs(to[axis] - from[axis]);
        if (!std::isfinite(d))
            continue;
        const double given = velocity.isSet() ? velocity[axis] : 0;
        const double v = std::isfinite(given) && given > 0 ? std::max(given, CrawlVelocity) : CrawlVelocity;
        double t = d / v;
        // Up to speed and down again: d / v + v / a bounds both the trapezoid and the triangle.
        const double a = acceleration.isSet() ? acceleration[axis] : 0;
        if (std::isfinite(a) && a > 0)
            t += v / a;
        longest = std::max(longest, t);
    }
    return longest * DeadlineFactor + DeadlineSeconds;
}

void Robot::recordCommand(const Coordinate &from, const Coordinate &target, int mask)
{
    m_commandFrom = from;
    m_commandTarget = target;
    m_commandMask = mask;
}

double Robot::commandedMoveLimit() const
{
    return moveTimeLimit(m_commandFrom, m_commandTarget, m_commandMask, velocity(m_motionMode),
                         acceleration(m_motionMode));
}

bool Robot::waitWithDeadline(int mask, double limitSeconds, Progress *progress)
{
    double limit = limitSeconds > 0 ? limitSeconds : commandedMoveLimit();
    Stopwatch watch;
    bool served = false;
    while (true) {
        const int moving = movingAxes(mask, false);
        if (moving == 0) {
            if (m_queue.isEmpty()) {
                // Report the end of the segments started here as the timer's poll would.
                if (served && movingAxes(AxisAll, false) == 0)
                    onTimeout();
                return true;
            }
            // Idle motors with segments left: start the next one here (no timer runs inside
            // a wait without Progress); each segment has a deadline of its own.
            onTimeout();
            served = true;
            if (limitSeconds <= 0)
                limit = commandedMoveLimit();
            watch.restart();
            continue;
        }
        if (progress && progress->cancelled())
            return false;
        if (watch.elapsed() >= limit * 1000) {
            // A stalled or runaway axis: nothing may go on driving the stage.
            m_queue.clear();
            stopMotors();
            ++m_motionTimeouts;
            qWarning().noquote() << QStringLiteral(
                                        "MOTION TIME-OUT: the %1 axis did not finish within %2 s; motors "
                                        "stopped.")
                                        .arg(Coordinate::axisName(moving & 7))
                                        .arg(limit, 0, 'f', 1);
            return false;
        }
        // Lets the clock (and, in tests, emulated controllers) move on between status queries.
        Clock::sleep(1);
    }
}

Coordinate Robot::clampToPlaten(const Coordinate &motor) const
{
    if (platenBounds().isEmpty()) {
        qWarning().noquote() << QStringLiteral("Move refused: %1").arg(QLatin1String(PlatenMissing));
        return Coordinate();
    }
    return Coordinate(clampAxisToPlaten(motor.x, 0), clampAxisToPlaten(motor.y, 1),
                      clampAxisToPlaten(motor.z, 2));
}

double Robot::clampAxisToPlaten(double motorValue, int axis) const
{
    if (axis < 0 || axis > 2)
        return motorValue;
    const BoundingBox box = platenBounds();
    if (box.isEmpty()) {
        qWarning().noquote() << QStringLiteral("Move refused: %1").arg(QLatin1String(PlatenMissing));
        return std::nan("");
    }
    const double a = worldToMotor(box.max[axis], axis);
    const double b = worldToMotor(box.min[axis], axis);
    const double lo = std::min(a, b);
    const double hi = std::max(a, b);
    return std::max(lo, std::min(motorValue, hi));
}
