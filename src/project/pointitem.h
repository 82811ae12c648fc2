/*
 * Declares an item that stays at a single place: its start point is its position, and it reports
 * zero velocity and acceleration because it draws no path.
 */
#pragma once
// A droplet site: the dispenser travels to the position and dispenses there for a time.

#include "patternitem.h"

class PointItem : public PatternItem
{
    Q_OBJECT
public:
    explicit PointItem(QObject *parent = nullptr);
    // duration in milliseconds.
    PointItem(const Coordinate &position, double duration, bool surfaceSensing, double featureHeight,
              QObject *parent = nullptr);
    PointItem(const PointItem &other);

    Coordinate position() const { return m_position; }
    // A plain assignment: unlike setFlags(), it emits no changed(), so views are not told. The
    // same holds for setDuration().
    void setPosition(const Coordinate &position) { m_position = position; }
    double duration() const { return m_duration; }
    void setDuration(double milliseconds) { m_duration = milliseconds; }

    PatternItem *clone() const override;
    bool isValid() const override;
    QString invalidReason() const override;
    double featureHeight() const override { return m_featureHeight; }
    Coordinate startPoint() const override { return m_position; }
    Coordinate endPoint() const override { return Coordinate(); }
    double velocity() const override { return 0; }
    double acceleration() const override { return 0; }
    bool surfaceSensing() const override { return m_surfaceSensing; }
    BoundingBox boundingBox() const override;
    PatternItem *reversed() const override;
    PatternItem *scaled(double factor) const override;
    PatternItem *transformed(const QTransform &transform) const override;
    QPainterPath painterPath() const override;
    void print(ItemPrinter *printer) const override;
    QString description() const override;
    void setAttribute(const QString &tag, const QVariant &value) override;

private:
    // Unset in a new item, which therefore stays invalid until a position is given.
    Coordinate m_position;
    // Milliseconds, converted when printing.
    double m_duration = 0;
    double m_featureHeight = 0;
    // Reading a file can only turn this on; an item without the element keeps false.
    bool m_surfaceSensing = false;
};
