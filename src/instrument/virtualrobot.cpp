/*
 * Simulates the stage with a single coordinate, read from the settings on construction and written
 * back on destruction. moveTo and moveAxis limit their target, change a copy of that coordinate
 * and pass it to moveToPosition, which stores it and announces the move. The surface search
 * computes a height from the current X and Y and goes there through goTo.
 */
#include "virtualrobot.h"

#include "config.h"

#include <QDebug>

#include <cmath>

namespace {
const QString PositionKey = QStringLiteral("virtual/position");
constexpr double SurfaceLow = 10000;
constexpr double SurfaceRise = 8000;
} // namespace

const QString VirtualRobot::ModelName = Robot::registerModel(
    QStringLiteral("Virtual"), [] { return static_cast<Robot *>(new VirtualRobot); }, true);

VirtualRobot::VirtualRobot(QObject *parent)
    : Robot(parent)
{
    if (Config *root = Config::instance())
        m_simulated = Coordinate::fromVariant(root->value(PositionKey, Coordinate(0, 0, 0).toVariant()));
    else
        m_simulated = Coordinate(0, 0, 0);
}

VirtualRobot::~VirtualRobot()
{
    // An unset position is not written, so the value saved earlier stays in the settings.
    if (m_simulated.isSet())
        if (Config *root = Config::instance())
            root->setValue(PositionKey, m_simulated.toVariant());
}

Coordinate VirtualRobot::defaultHomePosition() const
{
    const BoundingBox box = platenBounds();
    return box.isEmpty() ? Coordinate() : box.min;
}

Coordinate VirtualRobot::travel() const
{
    const BoundingBox box = platenBounds();
    return box.isEmpty() ? Coordinate() : box.max;
}

void VirtualRobot::home(Progress *)
{
    goTo(homePosition(), false);
}

bool VirtualRobot::initializeMotors()
{
    Robot::initializeMotors();
    return true;
}

bool VirtualRobot::findSurface(Electronics *, Progress *, FindSurfaceCallback *)
{
    const BoundingBox box = platenBounds();
    const double diagonal = std::hypot(box.max.x - box.min.x, box.max.y - box.min.y);
    // The negated comparison also refuses a NaN diagonal, and a zero one never reaches the
    // division below.
    if (box.isEmpty() || !(diagonal > 0) || !std::isfinite(diagonal) || !m_simulated.isSet()) {
        qWarning().noquote() << QStringLiteral(
            "Surface finding refused: the platen corners \"platenMin\" and "
            "\"platenMax\" are not configured");
        return false;
    }
    Coordinate p = m_simulated;
    const double r = std::hypot(p.x - box.min.x, p.y - box.min.y);
    // Halfway along the diagonal the ratio is 0.5, which gives 10000 + 0.5 * 8000 = 14000.
    p.z = SurfaceLow + (r / diagonal) * SurfaceRise;
    goTo(p, true);
    return true;
}

void VirtualRobot::moveTo(const Coordinate &target, int mask)
{
    // Limited to the platen box as the instrument's drivers limit theirs (world and motor units
    // are the same here); without a box nothing moves.
    const Coordinate limited = clampToPlaten(target);
    if (!limited.isSet())
        return;
    // Starts from the current position so that axes missing from the mask keep their value.
    Coordinate next = m_simulated;
    if (mask & AxisX)
        next.x = limited.x;
    if (mask & AxisY)
        next.y = limited.y;
    if (mask & AxisZ)
        next.z = limited.z;
    moveToPosition(next);
}

void VirtualRobot::moveAxis(int axis, double motorValue)
{
    // An axis number outside 0 to 2 counts as Z, both for the limit here and in the final else
    // below.
    const double value = clampAxisToPlaten(motorValue, axis < 0 || axis > 2 ? 2 : axis);
    if (std::isnan(value))
        return;
    Coordinate next = m_simulated;
    if (axis == 0)
        next.x = value;
    else if (axis == 1)
        next.y = value;
    else
        next.z = value;
    moveToPosition(next);
}

void VirtualRobot::moveToPosition(const Coordinate &position)
{
    // A move to the present position ends here, without a signal.
    if (position == m_simulated)
        return;
    beginMoving();
    // Stored before the signal, so that a slot reading the position back gets the new one.
    m_simulated = position;
    emit positionChanged(m_simulated);
    endMoving();
}
