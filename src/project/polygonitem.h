#pragma once
// An ordered list of vertices drawn as an outline (open polyline or closed ring) or filled as an
// area. "closed" and "filled" live in the property map (default true); the vertex list never
// ends with a repetition of its first vertex. A filled polygon prints as convex parts, each
// covered by an inward spiral (itemprinting.h).

#include "patternitem.h"

class PolygonItem : public PatternItem
{
    Q_OBJECT
public:
    explicit PolygonItem(QObject *parent = nullptr);
    PolygonItem(const PolygonItem &other);

    const QList<Coordinate> &vertices() const { return m_vertices; }
    // Replaces the vertices, then drops a closing vertex equal to the first and sets "closed".
    void setVertices(const QList<Coordinate> &vertices);
    bool isClosed() const;
    void setVelocity(double velocity) { m_velocity = velocity; }
    void setAcceleration(double acceleration) { m_acceleration = acceleration; }
    void setFeatureHeight(double featureHeight) { m_featureHeight = featureHeight; }
    void setSurfaceSensing(bool on) { m_surfaceSensing = on; }

    // Convex, counter-clockwise parts with z 0; empty for fewer than 3 vertices or when the
    // triangulation finds no ear.
    static QList<QList<Coordinate>> convexParts(const QList<Coordinate> &vertices);

    PatternItem *clone() const override;
    bool isValid() const override;
    QString invalidReason() const override;
    double featureHeight() const override { return m_featureHeight; }
    Coordinate startPoint() const override;
    Coordinate endPoint() const override { return Coordinate(); }
    double velocity() const override { return m_velocity; }
    double acceleration() const override { return m_acceleration; }
    bool surfaceSensing() const override { return m_surfaceSensing; }
    BoundingBox boundingBox() const override;
    PatternItem *reversed() const override;
    PatternItem *scaled(double factor) const override;
    PatternItem *transformed(const QTransform &transform) const override;
    bool isFilled() const override;
    QPainterPath painterPath() const override;
    void print(ItemPrinter *printer) const override;
    using PatternItem::fromXml;
    void fromXml(CheckedXmlReader &reader) override;
    void setAttribute(const QString &tag, const QVariant &value) override;
    bool readElement(CheckedXmlReader &reader) override;

private:
    void applyClosingRule();

    QList<Coordinate> m_vertices;
    double m_velocity = 0;
    double m_acceleration = 0;
    double m_featureHeight = 0;
    bool m_surfaceSensing = false;
};
