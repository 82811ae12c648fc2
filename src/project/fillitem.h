#pragma once
// An axis-aligned rectangle covered by a serpentine path whose passes lie half a feature width
// apart: "horizfill" passes run along x stepping in y, "vertfill" passes run along y stepping
// in x. The size may be negative: the rectangle then extends towards smaller coordinates.

#include "patternitem.h"

class FillItem : public PatternItem
{
    Q_OBJECT
public:
    enum Direction { Horizontal = 0, Vertical = 1 };

    explicit FillItem(int direction = Horizontal, QObject *parent = nullptr);
    FillItem(const FillItem &other);

    int direction() const { return m_direction; }
    void setDirection(int direction);
    // The corner where the path starts.
    Coordinate position() const { return m_position; }
    void setPosition(const Coordinate &position) { m_position = position; }
    // The opposite corner minus the position.
    Coordinate size() const { return m_size; }
    void setSize(const Coordinate &size) { m_size = size; }

    PatternItem *clone() const override;
    bool isValid() const override;
    QString invalidReason() const override;
    double featureHeight() const override { return m_featureHeight; }
    Coordinate startPoint() const override { return m_position; }
    Coordinate endPoint() const override;
    double velocity() const override { return m_velocity; }
    double acceleration() const override { return m_acceleration; }
    bool surfaceSensing() const override { return m_surfaceSensing; }
    BoundingBox boundingBox() const override;
    PatternItem *reversed() const override;
    PatternItem *scaled(double factor) const override;
    PatternItem *transformed(const QTransform &transform) const override;
    bool isFilled() const override { return true; }
    QPainterPath painterPath() const override;
    QList<Coordinate> points(double featureWidth) const override;
    qint64 pointCount(double featureWidth) const override;
    using PatternItem::fromXml;
    void fromXml(CheckedXmlReader &reader) override;
    void setAttribute(const QString &tag, const QVariant &value) override;
    // The six corner tags.
    bool readElement(CheckedXmlReader &reader) override;

private:
    // Passes of the serpentine for a feature width (0 when there are none).
    qint64 passCount(double featureWidth) const;

    int m_direction = Horizontal;
    Coordinate m_position{Coordinate::Lowest, Coordinate::Lowest, 0};
    Coordinate m_size{Coordinate::Lowest, Coordinate::Lowest, 0};
    double m_velocity = 0;
    double m_acceleration = 0;
    double m_featureHeight = 0;
    bool m_surfaceSensing = false;
};
