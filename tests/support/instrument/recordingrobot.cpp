/*
 * Each override first appends a Call with its arguments; moveTo and setMotionMode then go on to
 * VirtualRobot, while the velocity and acceleration setters just record. moveTo also withholds
 * stalled axes from the simulated move and remembers them in the mask that movingAxes reports
 * until stopMotors clears it. Tests read the log back as Call values or as text.
 */
#include "recordingrobot.h"

#include <QLocale>

namespace {
QString number(double value)
{
    // Shortest form that reads back as the same double, so 0.1 is logged as "0.1" without rounding
    // digits.
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}
} // namespace

QString RecordingRobot::Call::text() const
{
    switch (kind) {
    case MoveTo:
        return QStringLiteral("moveTo (%1,%2,%3) %4")
            .arg(number(target.x), number(target.y), number(target.z))
            .arg(mask);
    case SetAxisVelocity:
        return QStringLiteral("setAxisVelocity %1 %2").arg(number(value)).arg(axis);
    case SetAxisAcceleration:
        return QStringLiteral("setAxisAcceleration %1 %2").arg(number(value)).arg(axis);
    case SetMotionMode:
        return QStringLiteral("setMotionMode %1").arg(mode);
    }
    return QString();
}

RecordingRobot::RecordingRobot(QObject *parent)
    : VirtualRobot(parent)
{
}

void RecordingRobot::moveTo(const Coordinate &target, int mask)
{
    Call call;
    call.kind = Call::MoveTo;
    call.target = target;
    call.mask = mask;
    m_calls.append(call);
    // With mask 7 and stalledAxes 4, bit 4 is remembered as stuck and the simulated move gets mask
    // 3. If all requested axes stall, the base class is not called.
    m_stuck |= mask & stalledAxes;
    if (mask & ~stalledAxes)
        VirtualRobot::moveTo(target, mask & ~stalledAxes);
}

void RecordingRobot::setAxisVelocity(double value, int axis)
{
    Call call;
    call.kind = Call::SetAxisVelocity;
    call.value = value;
    call.axis = axis;
    m_calls.append(call);
}

void RecordingRobot::setAxisAcceleration(double value, int axis)
{
    Call call;
    call.kind = Call::SetAxisAcceleration;
    call.value = value;
    call.axis = axis;
    m_calls.append(call);
}

void RecordingRobot::setMotionMode(int mode)
{
    Call call;
    call.kind = Call::SetMotionMode;
    call.mode = mode;
    m_calls.append(call);
    VirtualRobot::setMotionMode(mode);
}

QVector<RecordingRobot::Call> RecordingRobot::calls(Call::Kind kind) const
{
    QVector<Call> result;
    for (const Call &call : m_calls)
        if (call.kind == kind)
            result.append(call);
    return result;
}

QStringList RecordingRobot::log() const
{
    QStringList lines;
    for (const Call &call : m_calls)
        lines << call.text();
    return lines;
}

void RecordingRobot::place(const Coordinate &position)
{
    setSimulatedPosition(position);
}
