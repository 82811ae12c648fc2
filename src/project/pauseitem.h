#pragma once
// A placeholder with a duration. Its print issues no robot or dispenser action; it sits at
// (0, 0, 100000) for the print-order optimiser and grows the pattern bounds by the origin.

#include "patternitem.h"

class PauseItem : public PatternItem
{
    Q_OBJECT
public:
    explicit PauseItem(QObject *parent = nullptr);
    PauseItem(const PauseItem &other);

    double duration() const { return m_duration; }
    void setDuration(double duration) { m_duration = duration; }

    PatternItem *clone() const override;
    bool isValid() const override;
    QString invalidReason() const override;
    double featureHeight() const override { return 0; }
    Coordinate startPoint() const override { return {0, 0, 100000}; }
    Coordinate endPoint() const override { return Coordinate(); }
    double velocity() const override { return 0; }
    double acceleration() const override { return 0; }
    bool surfaceSensing() const override { return false; }
    BoundingBox boundingBox() const override;
    PatternItem *reversed() const override;
    PatternItem *scaled(double factor) const override;
    PatternItem *transformed(const QTransform &transform) const override;
    void setAttribute(const QString &tag, const QVariant &value) override;

private:
    double m_duration = 0;
};
