/*
 * Changes the resolution, travel and scales of its base and takes the axis conversions from the
 * grandparent class, while command names, status bits and tuning stay inherited.
 */
#include "dropwrightfjord.h"

const QString DropwrightFjord::ModelName = Robot::registerModel(
    QStringLiteral("Dropwright Fjord"), [] { return static_cast<Robot *>(new DropwrightFjord); }, true);

DropwrightFjord::DropwrightFjord(QObject *parent)
    : DropwrightCreek(parent)
{
}

DropwrightFjord::~DropwrightFjord() = default;

double DropwrightFjord::resolution() const
{
    return 1.25;
}

Coordinate DropwrightFjord::travel() const
{
    return Coordinate(248720, 247200, 90000);
}

// The Fjord's Z is the Brook's (flipped), not the Creek's (offset).
double DropwrightFjord::worldToMotor(double value, int axis) const
{
    return DropwrightBrook::worldToMotor(value, axis);
}

double DropwrightFjord::motorToWorld(double value, int axis) const
{
    return DropwrightBrook::motorToWorld(value, axis);
}

DropwrightBrook::Scaling DropwrightFjord::velocityScaling() const
{
    // Scale and minimum double together, so the minimum still takes over below about 30.5; a
    // velocity of 1000 gives 6553.6, sent as 6554.
    return {QStringLiteral("VT="), 3.2768 * 2, 200};
}

DropwrightBrook::Scaling DropwrightFjord::accelerationScaling() const
{
    return {QStringLiteral("AT="), 0.0004096 * 2, 20};
}
