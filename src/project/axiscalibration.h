#pragma once
// The cant of the stage's X and Y axes: how far a straight move along X drifts in Y, and a move
// along Y in X, from two points recorded along a reference feature for each axis. The print
// engine applies cant() as a shear. Properties fall back to and write through to "axis/<name>".

#include "coordinate.h"
#include "propertyobject.h"

class AxisCalibration : public PropertyObject
{
    Q_OBJECT
public:
    explicit AxisCalibration(QObject *parent = nullptr);
    ~AxisCalibration() override;

    static AxisCalibration *instance();

    void setProperty(const QString &name, const QVariant &value) override;
    QVariant property(const QString &name, const QVariant &defaultValue = QVariant()) const override;

    // Left and right ends of the X reference line, top and bottom ends of the Y line.
    Coordinate x0() const { return m_x0; }
    Coordinate x1() const { return m_x1; }
    Coordinate y0() const { return m_y0; }
    Coordinate y1() const { return m_y1; }

    // X: micrometres of Y drift per micrometre of X travel; Y: X drift per micrometre of Y
    // travel; Z always 0. A slope without two distinct points is 0.
    Coordinate cant() const;

signals:
    void changed();

private:
    Coordinate m_x0;
    Coordinate m_x1;
    Coordinate m_y0;
    Coordinate m_y1;
};
