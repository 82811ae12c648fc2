#pragma once
// The "Dropwright Creek": the Brook family's controllers with the position-mode command set
// ("RPA", "PT=", "VT=", "AT="), 2.5 um per motor count, and a Z axis counted from the top of
// travel downwards as a negative offset.

#include "dropwrightbrook.h"

class DropwrightCreek : public DropwrightBrook
{
    Q_OBJECT
public:
    static const QString ModelName;

    explicit DropwrightCreek(QObject *parent = nullptr);
    ~DropwrightCreek() override;

    double resolution() const override;
    Coordinate travel() const override;
    double worldToMotor(double value, int axis) const override;
    double motorToWorld(double value, int axis) const override;

    void updateTuning() override;
    QString positionCommand() const override;
    QString targetCommand() const override;
    int limitBit() const override;
    int busyBit() const override;

protected:
    Scaling velocityScaling() const override;
    Scaling accelerationScaling() const override;
};
