#pragma once
// The "Dropwright Fjord": the Creek's controllers on finer stages (1.25 um per motor count,
// longer travel), with velocity and acceleration at twice the Creek's scale and a Z axis
// counted down from the top of travel as on the Brook.

#include "dropwrightcreek.h"

class DropwrightFjord : public DropwrightCreek
{
    Q_OBJECT
public:
    static const QString ModelName;

    explicit DropwrightFjord(QObject *parent = nullptr);
    ~DropwrightFjord() override;

    double resolution() const override;
    Coordinate travel() const override;
    double worldToMotor(double value, int axis) const override;
    double motorToWorld(double value, int axis) const override;

protected:
    Scaling velocityScaling() const override;
    Scaling accelerationScaling() const override;
};
