#pragma once
// Two points "p1" and "p2" and the angle of the line between them, kept in the settings under
// "interstitial/<name>" like the other calibrations. One instance for the whole run.

#include "coordinate.h"
#include "propertyobject.h"

class InterstitialCalibration : public PropertyObject
{
    Q_OBJECT
public:
    explicit InterstitialCalibration(QObject *parent = nullptr);
    ~InterstitialCalibration() override;

    static InterstitialCalibration *instance();

    void setProperty(const QString &name, const QVariant &value) override;
    QVariant property(const QString &name, const QVariant &defaultValue = QVariant()) const override;

    Coordinate p1() const { return m_p1; }
    Coordinate p2() const { return m_p2; }
    // Radians, of p2 seen from p1; 0 unless both are set.
    double angle() const { return m_angle; }
    double computeAngle() const;

signals:
    void changed();

private:
    Coordinate m_p1;
    Coordinate m_p2;
    double m_angle = 0;
};
