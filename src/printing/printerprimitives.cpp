// The printer's primitives: robot moves in four modes, travel to a path start, straight
// segments with per-axis velocity scaling and reloads by drawn distance, polylines, dispensing
// in place and the waveform (or curing lamp) switch.

#include "printer.h"

#include "dispenser.h"
#include "electronics.h"
#include "hardware.h"
#include "logger.h"
#include "progress.h"
#include "relaycontrol.h"
#include "robot.h"
#include "solution.h"
#include "solutionroutines.h"
#include "surfacefinder.h"

#include <QDebug>
#include <QStringBuilder>
#include <QVarLengthArray>

#include <cmath>
#include <cstring>

namespace {

double distance(const Coordinate &a, const Coordinate &b)
{
    const Coordinate d = a - b;
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

// A per-axis value fit to send to a motor: finite and positive.
bool sendable(double value)
{
    return std::isfinite(value) && value > 0;
}

// A robot target the printer may send: defined in X and Y and finite on every axis.
bool isValidTarget(const Coordinate &c)
{
    return c.isSet() && std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.z);
}

// A log line written for every printed segment, built as Latin-1 bytes on the stack and
// turned into text once, in a buffer that keeps its capacity (prints run on the GUI thread).
class SegmentLine
{
public:
    explicit SegmentLine(const char *text) { add(text); }
    SegmentLine &add(const char *text)
    {
        const size_t n = std::strlen(text);
        std::memcpy(m_end, text, n);
        m_end += n;
        return *this;
    }
    SegmentLine &add(const Coordinate &c)
    {
        m_end += Coordinate::writeString(m_end, c);
        return *this;
    }
    SegmentLine &add(int value)
    {
        // Axis masks are one digit.
        if (value >= 0 && value <= 9) {
            *m_end++ = char('0' + value);
            return *this;
        }
        const QByteArray number = QByteArray::number(value);
        std::memcpy(m_end, number.constData(), size_t(number.size()));
        m_end += number.size();
        return *this;
    }
    void log()
    {
        static QString text;
        text.resize(0);
        text.reserve(int(sizeof m_bytes));
        text.append(QLatin1String(m_bytes, int(m_end - m_bytes)));
        logText(QtInfoMsg, text);
    }

private:
    // Two Coordinates and the fixed words of the longest line, with room to spare.
    char m_bytes[4 * Coordinate::TextCapacity];
    char *m_end = m_bytes;
};

} // namespace

RelayControl *Printer::curingRelay()
{
    Hardware *hardware = Hardware::instance();
    RelayControl *relay = hardware ? hardware->relay() : nullptr;
    return relay && relay->isConnected() ? relay : nullptr;
}

bool Printer::cancelled() const
{
    return m_progress && m_progress->cancelled();
}

Coordinate Printer::waitAcceleration()
{
    const int mode = m_robot->motionMode();
    if (mode < 0 || mode > 2)
        return Coordinate();
    waitVelocity();
    return m_modeAcceleration[mode];
}

Coordinate Printer::waitVelocity()
{
    // The dominant axis of every move runs at the mode's velocity (or, drawing a CURE segment,
    // at the curing speed); the scaled axes finish with it. The slower of both bounds the move.
    const int mode = m_robot->motionMode();
    if (mode < 0 || mode > 2)
        return m_phase == PhaseCure ? m_curingSpeed : Coordinate();
    if (!m_modeMotionRead[mode]) {
        // Read once per print: a settings lookup per segment would cost more than the segment.
        m_modeVelocity[mode] = m_robot->velocity(mode);
        m_modeAcceleration[mode] = m_robot->acceleration(mode);
        m_modeMotionRead[mode] = m_progress != nullptr;
    }
    Coordinate v = m_modeVelocity[mode];
    if (m_phase != PhaseCure || !m_curingSpeed.isSet())
        return v;
    if (!v.isSet())
        return m_curingSpeed;
    for (int axis = 0; axis < 3; ++axis) {
        if (sendable(m_curingSpeed[axis]) && !(v[axis] <= m_curingSpeed[axis]))
            v[axis] = m_curingSpeed[axis];
    }
    return v;
}

bool Printer::moveAndWait(const Coordinate &from, const Coordinate &target, int mask)
{
    m_robot->goTo(target, true);
    const double limit = Robot::moveTimeLimit(from, target, mask, waitVelocity(), waitAcceleration());
    if (m_robot->waitForMove(mask, limit, m_progress))
        return true;
    if (!cancelled()) {
        // The robot has stopped the motors and named the late axis; the head is wherever the
        // stall left it, so the print ends here.
        m_motionFault = true;
        syncRobotPosition();
        failPrint(QStringLiteral("an axis did not finish its move"));
    }
    return false;
}

bool Printer::go(const Coordinate &target, int mode)
{
    if (!m_robot)
        return false;
    if (!isValidTarget(target)) {
        // A target derived from an unknown position or a broken point: the printer no longer
        // knows where the head would go, so the print must not go on.
        qWarning().noquote() << QStringLiteral("GO refused: no valid target %1").arg(target.toString());
        failPrint(QStringLiteral("no valid robot target"));
        return false;
    }
    // A stage whose wait failed (cancelled or overrun) ends the move: no later stage starts.
    bool moved = true;
    if (mode == GoDirect) {
        const Coordinate actual = m_robot->readPosition();
        const int mask = Coordinate::exactDifferenceMask(actual, target);
        // Written for every drawn segment: built in one buffer, handed to the log without a
        // debug stream.
        SegmentLine line("GO(print): actual=");
        line.add(actual).add(" target=").add(target).add(" mask=").add(mask);
        line.log();
        moved = moveAndWait(actual, target, mask);
        if (moved)
            m_robotPosition = target;
    } else {
        if (!m_robotPosition.isSet() || distance(m_robotPosition, target) > 1000)
            m_robot->setMotionMode(Robot::ManualMode);
        if (mode == GoViaSafeHeight || mode == GoViaHigherHeight) {
            Coordinate intermediate = m_robotPosition.isSet() ? m_robotPosition : m_robot->readPosition();
            intermediate.z =
                mode == GoViaSafeHeight ? m_robot->safePickupHeight() : std::max(intermediate.z, target.z);
            Coordinate actual = m_robot->readPosition();
            int mask = Coordinate::exactDifferenceMask(actual, intermediate);
            qInfo().noquote() << QStringLiteral(
                                     "GO(stage1): actual=%1 from_state=%2 target=%3 mask=%4 mode=%5")
                                     .arg(actual.toString(), m_robotPosition.toString(),
                                          intermediate.toString())
                                     .arg(mask)
                                     .arg(mode);
            moved = moveAndWait(actual, intermediate, mask);
            if (moved)
                m_robotPosition = intermediate;
            if (moved && !cancelled()) {
                const Coordinate across(target.x, target.y, intermediate.z);
                actual = m_robot->readPosition();
                mask = Coordinate::exactDifferenceMask(actual, across);
                qInfo().noquote() << QStringLiteral("GO(stage2): actual=%1 from_state=%2 target=%3 mask=%4")
                                         .arg(actual.toString(), m_robotPosition.toString(),
                                              across.toString())
                                         .arg(mask);
                moved = moveAndWait(actual, across, mask);
                if (moved)
                    m_robotPosition = across;
            }
        }
        if (moved && !cancelled()) {
            const Coordinate actual = m_robot->readPosition();
            const int mask = Coordinate::exactDifferenceMask(actual, target);
            qInfo().noquote() << QStringLiteral(
                                     "GO(final): actual=%1 from_state=%2 target=%3 mask=%4 mode=%5")
                                     .arg(actual.toString(), m_robotPosition.toString(), target.toString())
                                     .arg(mask)
                                     .arg(mode);
            moved = moveAndWait(actual, target, mask);
            if (moved) {
                m_robotPosition = target;
                m_robot->setMotionMode(Robot::PrintingMode);
            }
        }
    }
    if (cancelled())
        m_stop = true;
    return moved && !m_stop;
}

bool Printer::moveTo(const Coordinate &point)
{
    const Coordinate out = transform(point);
    qInfo().noquote() << (QLatin1String("\tMOVE: ") % out.toString());
    if (!isValidTarget(out))
        return go(out, GoTravel); // refused there; the print fails
    if (!m_lastPosition.isSet() || !Coordinate::isNearXY(out, m_lastPosition, 1)) {
        setDrawing(false);
        // Travel above the higher of both ends: a surface that rises along the way by more than
        // the retraction would otherwise be hit.
        const double lastZ = m_lastPosition.isSet() ? m_lastPosition.z : m_robotPosition.z;
        const double travelZ = std::max(lastZ, out.z) + m_retractionHeight;
        const Coordinate from = m_lastPosition.isSet() ? m_lastPosition : m_robotPosition;
        // Never across when the lift did not happen (cancelled, or an axis stalled).
        if (!go(Coordinate(from.x, from.y, travelZ), GoTravel) ||
            !go(Coordinate(out.x, out.y, travelZ), GoTravel))
            return false;
    }
    if (m_findSurfacePerItem && m_phase != PhaseCure) {
        qInfo().noquote() << "FINDING SURFACE...";
        m_robot->setMotionMode(Robot::SurfaceFindingMode);
        bool found = false;
        try {
            SurfaceFinder finder(parent());
            found = finder.find(m_progress);
        } catch (Robot::Exception) {
            // A Z step would have left the platen: the search ended without a surface.
            found = false;
        }
        keepMonitoringOff();
        if (!found) {
            // The search moved the head; whatever follows starts from where it stopped.
            syncRobotPosition();
            qInfo().noquote() << "ERROR: ABORT";
            failPrint(QStringLiteral("surface not found"));
            return false;
        }
        m_robotPosition = m_robot->readPosition();
        m_lastPosition = m_robotPosition;
        m_lastTarget = point;
        m_reference.z = m_lastPosition.z;
        qInfo().noquote() << QStringLiteral("SURFACE FOUND: %1").arg(m_lastPosition.toString());
    } else {
        go(out, GoTravel);
        m_lastPosition = out;
        m_lastTarget = point;
    }
    if (cancelled())
        m_stop = true;
    return !m_stop;
}

bool Printer::lineTo(const Coordinate &point)
{
    const Coordinate out = transform(point);
    if (out == m_lastPosition)
        return true;
    if (!isValidTarget(out))
        return go(out, GoDirect); // refused there; the print fails, the path stays where it was
    const double d = distance(m_lastPosition, out);

    if (m_currentSolution && m_phase != PhaseCure) {
        bool ok = false;
        const double drawDistance =
            m_currentSolution->property(QStringLiteral("draw_distance"), -1).toDouble(&ok);
        if (ok && drawDistance > 0 && m_distanceSinceReload + d > drawDistance) {
            // The waveform (or the lamp) must not run through the travel, the dwell and the
            // return; it is switched on again, for real, when the segment is drawn.
            setDrawing(false);
            m_robot->setMotionMode(Robot::ManualMode);
            const int timeouts = m_robot->motionTimeouts();
            const bool reloaded = reloadSolution(m_currentSolution, m_progress);
            syncRobotPosition();
            keepMonitoringOff();
            checkRoutineMotion(timeouts);
            if (!reloaded) {
                m_stop = true;
                if (!cancelled())
                    failPrint(QStringLiteral("reload failed"));
            } else {
                if (m_progress)
                    m_progress->setText(m_statusText);
                m_distanceSinceReload = 0;
                go(m_lastPosition, GoViaSafeHeight);
            }
        }
    }
    if (m_stop)
        return false;

    const bool curing = m_phase == PhaseCure;
    if (!m_printingMotionRead) {
        // Read once per print: the settings lookup is the costliest part of a short segment.
        m_printingVelocity = m_robot->velocity(Robot::PrintingMode);
        m_printingAcceleration = m_robot->acceleration(Robot::PrintingMode);
        m_printingMotionRead = m_progress != nullptr;
    }
    const Coordinate printing = m_printingVelocity;
    const Coordinate velocity = curing ? m_curingSpeed : printing;
    const Coordinate acceleration = m_printingAcceleration;

    setDrawing(true);
    SegmentLine("\tLINE: ").add(out).log();

    const int mask = Coordinate::differenceMask(m_lastPosition, out, 0.5);
    const double delta[3] = {std::fabs(out.x - m_lastPosition.x), std::fabs(out.y - m_lastPosition.y),
                             std::fabs(out.z - m_lastPosition.z)};
    if (mask != 0) {
        int dominant;
        if (mask == AxisX || mask == AxisY || mask == AxisZ)
            dominant = mask == AxisX ? 0 : mask == AxisY ? 1 : 2;
        else if (mask == (AxisX | AxisZ))
            dominant = 0;
        else if (mask == (AxisY | AxisZ))
            dominant = 1;
        else
            dominant = delta[0] >= delta[1] ? 0 : 1;
        QVarLengthArray<int, 3> scaled;
        for (int axis = 0; axis < 3; ++axis) {
            if (axis != dominant && (mask & (1 << axis)))
                scaled.append(axis);
        }
        // Axes whose velocity and acceleration were changed for this segment, to set back.
        QVarLengthArray<int, 3> changedVelocity;
        QVarLengthArray<int, 3> changedAcceleration;
        for (int axis : qAsConst(scaled)) {
            const double r = delta[axis] / delta[dominant];
            const double value = r * acceleration[dominant];
            if (acceleration.isSet() && sendable(value)) {
                m_robot->setAxisAcceleration(value, axis);
                changedAcceleration.append(axis);
            }
        }
        // A CURE segment runs at the curing speed on every axis (the dominant one included),
        // so that the line stays straight and the dose is what was asked for.
        if (curing && sendable(velocity[dominant])) {
            m_robot->setAxisVelocity(velocity[dominant], dominant);
            changedVelocity.append(dominant);
        }
        for (int axis : qAsConst(scaled)) {
            const double r = delta[axis] / delta[dominant];
            const double value = r * velocity[dominant];
            if (velocity.isSet() && sendable(value)) {
                m_robot->setAxisVelocity(value, axis);
                changedVelocity.append(axis);
            }
        }
        go(out, GoDirect);
        for (int axis : qAsConst(changedAcceleration)) {
            if (sendable(acceleration[axis]))
                m_robot->setAxisAcceleration(acceleration[axis], axis);
        }
        // Back to the printing velocities, also after a CURE segment.
        for (int axis : qAsConst(changedVelocity)) {
            if (printing.isSet() && sendable(printing[axis]))
                m_robot->setAxisVelocity(printing[axis], axis);
        }
    }

    m_lastPosition = out;
    m_lastTarget = point;
    m_drawnDistance += d;
    m_distanceSinceReload += d;
    if (cancelled())
        m_stop = true;
    return !m_stop;
}

bool Printer::printPath(const QList<Coordinate> &points)
{
    if (points.isEmpty())
        return true;
    if (m_delegate)
        m_delegate->moveTo(toGivenSpace(points.first()));
    if (!moveTo(points.first()))
        return false;
    for (int i = 1; i < points.size(); ++i) {
        if (m_delegate)
            m_delegate->lineTo(toGivenSpace(points.at(i)));
        if (!lineTo(points.at(i)))
            return false;
    }
    return true;
}

void Printer::activate(double itemTime)
{
    double t = m_dropletTime >= 0 ? m_dropletTime : (itemTime != 0 ? itemTime : m_dropletTime);
    if (!(t > 0))
        return;
    qInfo().noquote() << QStringLiteral("ACTIVATE(%1): %2s").arg(phaseName(m_phase)).arg(t);
    if (m_phase == PhaseDispense && m_dispenser && m_electronics) {
        if (m_dispenseMode == DispenseDroplets) {
            m_electronics->dispense(t, m_dispenser->dispensingFrequency(), m_dispenser->dispensingVoltage(),
                                    m_progress);
        } else if (m_dispenseMode == DispenseSpray) {
            m_electronics->spray(t, m_dispenser->sprayingFrequency(), m_dispenser->sprayingVoltage(),
                                 m_progress, 20000);
            keepMonitoringOff();
        }
    } else if (m_phase == PhaseCure && m_dispenser) {
        if (RelayControl *relay = curingRelay()) {
            relay->setState(true);
            waitSeconds(m_curingDuration, m_progress);
            relay->setState(false);
        }
    }
}

void Printer::setDrawing(bool on)
{
    if (on == m_drawing)
        return;
    if (on) {
        qInfo().noquote()
            << QStringLiteral("DRAWING: %1 %2").arg(phaseName(m_phase), dispenseModeName(m_dispenseMode));
        if (m_phase == PhaseDispense && m_dispenser && m_electronics) {
            if (m_dispenseMode == DispenseDroplets)
                m_electronics->start(m_dispenser->dispensingFrequency(), m_dispenser->dispensingVoltage());
            else if (m_dispenseMode == DispenseSpray)
                m_electronics->start(m_dispenser->sprayingFrequency(), m_dispenser->sprayingVoltage());
        } else if (m_phase == PhaseCure) {
            if (RelayControl *relay = curingRelay())
                relay->setState(true);
        }
    } else {
        if (m_phase == PhaseDispense && m_dispenser && m_electronics) {
            m_electronics->stop();
        } else if (m_phase == PhaseCure) {
            if (RelayControl *relay = curingRelay())
                relay->setState(false);
        }
        qInfo().noquote() << "DRAWING: OFF";
    }
    m_drawing = on;
}

bool Printer::retractAtStop()
{
    if (!m_lastPosition.isSet())
        return true;
    const Coordinate target(m_lastPosition.x, m_lastPosition.y, m_lastPosition.z + m_retractionHeight);
    if (m_robotPosition.isSet() && Coordinate::isNearXY(m_robotPosition, target, 1) &&
        m_robotPosition.z >= target.z)
        return true;
    qInfo().noquote() << QStringLiteral("RETRACT AT STOP: pos=%1 last_pos=%2 target=%3")
                             .arg(m_robotPosition.toString(), m_lastPosition.toString(), target.toString());
    setDrawing(false);
    return go(target, GoTravel);
}
