#pragma once
// A circular arc or full circle drawn while dispensing: centre, radius (micrometres) and two
// angles (degrees, from +x towards +y). Tessellated so that no chord strays more than
// 0.436 micrometres inside the true circle.

#include "patternitem.h"

class ArcItem : public PatternItem
{
    Q_OBJECT
public:
    // How far (micrometres) a chord of a traced arc may lie inside the circle at its middle;
    // the DXF import tessellates polyline bulges to the same depth.
    static constexpr double ChordDepth = 0.4363323129985824;

    explicit ArcItem(QObject *parent = nullptr);
    ArcItem(const Coordinate &center, double startAngle, double endAngle, double radius,
            bool counterclockwise, double velocity, double acceleration, bool surfaceSensing,
            double featureHeight, QObject *parent = nullptr);
    ArcItem(const ArcItem &other);

    Coordinate center() const { return m_center; }
    void setCenter(const Coordinate &center) { m_center = center; }
    double startAngle() const { return m_startAngle; }
    void setStartAngle(double degrees) { m_startAngle = degrees; }
    double endAngle() const { return m_endAngle; }
    void setEndAngle(double degrees) { m_endAngle = degrees; }
    double radius() const { return m_radius; }
    void setRadius(double radius) { m_radius = radius; }
    // Set: the angle decreases from start to end; clear: it increases.
    bool isCounterclockwise() const { return m_counterclockwise; }
    void setCounterclockwise(bool on) { m_counterclockwise = on; }

    PatternItem *clone() const override;
    bool isValid() const override;
    QString invalidReason() const override;
    double featureHeight() const override { return m_featureHeight; }
    Coordinate startPoint() const override;
    Coordinate endPoint() const override;
    double velocity() const override { return m_velocity; }
    double acceleration() const override { return m_acceleration; }
    bool surfaceSensing() const override { return m_surfaceSensing; }
    BoundingBox boundingBox() const override;
    PatternItem *reversed() const override;
    PatternItem *scaled(double factor) const override;
    PatternItem *transformed(const QTransform &transform) const override;
    QPainterPath painterPath() const override;
    QList<Coordinate> points(double featureWidth = 0) const override;
    qint64 pointCount(double featureWidth = 0) const override;
    void setAttribute(const QString &tag, const QVariant &value) override;

private:
    Coordinate pointAt(double radians) const;
    // Sweep in radians (start s, end e) after the full-circle and direction rules, and the
    // number of steps n (0 or less: only the start and end points).
    void sweep(double &s, double &e, double &n) const;
    // The tessellation, point by point: begin with the number of points, then add with each in
    // order. Nothing but a warning for an arc of more than MaxPoints points.
    template <typename Begin, typename Add> void tessellate(Begin begin, Add add) const;

    Coordinate m_center;
    double m_startAngle = 0;
    double m_endAngle = 0;
    double m_radius = 0;
    bool m_counterclockwise = false;
    double m_velocity = 0;
    double m_acceleration = 0;
    double m_featureHeight = 0;
    bool m_surfaceSensing = false;
};
