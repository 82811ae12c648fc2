/*
 * Adapts the base robot to controllers with other command names, status bits and scales, and
 * leaves the X and Y conversions to the base. Only Z has its own mapping, and its two directions
 * must stay inverses of each other.
 */
#include "dropwrightcreek.h"

#include <cmath>

const QString DropwrightCreek::ModelName = Robot::registerModel(
    QStringLiteral("Dropwright Creek"), [] { return static_cast<Robot *>(new DropwrightCreek); }, true);

DropwrightCreek::DropwrightCreek(QObject *parent)
    : DropwrightBrook(parent)
{
}

DropwrightCreek::~DropwrightCreek() = default;

double DropwrightCreek::resolution() const
{
    return 2.5;
}

Coordinate DropwrightCreek::travel() const
{
    return Coordinate(143000, 123000, 43700);
}

double DropwrightCreek::worldToMotor(double value, int axis) const
{
    // With a home offset of 0, world 0 gives -43700 counts and world 109250 gives 109250 / 2.5 -
    // 43700 = 0.
    if (axis != 2)
        return DropwrightBrook::worldToMotor(value, axis);
    // Z counts run from -travel (bottom) up to 0 at the top, in whole counts.
    return static_cast<double>(rounded((homePositionOffset().z + value) / resolution() - travel().z));
}

double DropwrightCreek::motorToWorld(double value, int axis) const
{
    if (axis != 2)
        return DropwrightBrook::motorToWorld(value, axis);
    // Whole microns: with a home offset of 0, count -43699 gives 2.5, returned as 3, which still
    // converts back to -43699.
    return static_cast<double>(rounded(resolution() * (value + travel().z) - homePositionOffset().z));
}

void DropwrightCreek::updateTuning()
{
    DropwrightBrook::updateTuning();
    const int mask = axisMask();
    for (int axis = 0; axis < 3; ++axis)
        if (mask & (1 << axis))
            send(axis, QStringLiteral("MDS"));
}

QString DropwrightCreek::positionCommand() const
{
    return QStringLiteral("RPA");
}

QString DropwrightCreek::targetCommand() const
{
    return QStringLiteral("PT");
}

int DropwrightCreek::limitBit() const
{
    return 16;
}

int DropwrightCreek::busyBit() const
{
    return 4;
}

DropwrightBrook::Scaling DropwrightCreek::velocityScaling() const
{
    // A velocity of 1000 gives 3276.8, sent as 3277; below about 30.5 the minimum of 100 applies.
    return {QStringLiteral("VT="), 3.2768, 100};
}

DropwrightBrook::Scaling DropwrightCreek::accelerationScaling() const
{
    return {QStringLiteral("AT="), 0.0004096, 10};
}
