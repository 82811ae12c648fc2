/*
 * Declares a pattern item with two distinct ends, so optimizeOrder can chain it to its neighbours
 * from either side, using startPoint and endPoint to find joins and reversed when it is reached
 * through its end. Operations that yield a changed line are const and return a new item, leaving
 * this one as it was.
 */
#pragma once
// A straight segment drawn while dispensing, from its start to its end.

#include "patternitem.h"

class LineItem : public PatternItem
{
    Q_OBJECT
public:
    explicit LineItem(QObject *parent = nullptr);
    LineItem(const Coordinate &start, const Coordinate &end, double velocity, double acceleration,
             bool surfaceSensing, double featureHeight, QObject *parent = nullptr);
    LineItem(const LineItem &other);

    Coordinate start() const { return m_start; }
    // Stores the point unchecked; isValid reports on it later.
    void setStart(const Coordinate &start) { m_start = start; }
    Coordinate end() const { return m_end; }
    void setEnd(const Coordinate &end) { m_end = end; }

    PatternItem *clone() const override;
    bool isValid() const override;
    QString invalidReason() const override;
    double featureHeight() const override { return m_featureHeight; }
    Coordinate startPoint() const override { return m_start; }
    Coordinate endPoint() const override { return m_end; }
    double velocity() const override { return m_velocity; }
    double acceleration() const override { return m_acceleration; }
    bool surfaceSensing() const override { return m_surfaceSensing; }
    BoundingBox boundingBox() const override;
    PatternItem *reversed() const override;
    PatternItem *scaled(double factor) const override;
    PatternItem *transformed(const QTransform &transform) const override;
    QPainterPath painterPath() const override;
    void print(ItemPrinter *printer) const override;
    void setAttribute(const QString &tag, const QVariant &value) override;

private:
    Coordinate m_start;
    Coordinate m_end;
    // These defaults are finite, so a line that never receives these settings is not rejected
    // because of them.
    double m_velocity = 0;
    double m_acceleration = 0;
    double m_featureHeight = 0;
    bool m_surfaceSensing = false;
};
