/*
 * Turns a centre, a radius and two angles into points, a painter path and a bounding box. sweep()
 * settles the direction and the step count; pointCount(), tessellate() and boundingBox() all start
 * from it. points() and painterPath() are two sinks for the one tessellation. Setters and
 * setAttribute() store values unchecked, so ask isValid() before relying on the geometry.
 */
#include "arcitem.h"

#include <QDebug>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace {
constexpr double Pi = 3.141592653589793;
constexpr double TwoPi = 6.283185307179586;
} // namespace

ArcItem::ArcItem(QObject *parent)
    : PatternItem(parent)
{
    setObjectName(QStringLiteral("arc"));
}

ArcItem::ArcItem(const Coordinate &center, double startAngle, double endAngle, double radius,
                 bool counterclockwise, double velocity, double acceleration, bool surfaceSensing,
                 double featureHeight, QObject *parent)
    : PatternItem(parent)
    , m_center(center)
    , m_startAngle(startAngle)
    , m_endAngle(endAngle)
    , m_radius(radius)
    , m_counterclockwise(counterclockwise)
    , m_velocity(velocity)
    , m_acceleration(acceleration)
    , m_featureHeight(featureHeight)
    , m_surfaceSensing(surfaceSensing)
{
    setObjectName(QStringLiteral("arc"));
}

// QObject has no copy constructor, so each field is listed by hand. A new field must be added here
// too, or clone(), reversed(), scaled() and transformed() silently lose it.
ArcItem::ArcItem(const ArcItem &other)
    : PatternItem(other)
    , m_center(other.m_center)
    , m_startAngle(other.m_startAngle)
    , m_endAngle(other.m_endAngle)
    , m_radius(other.m_radius)
    , m_counterclockwise(other.m_counterclockwise)
    , m_velocity(other.m_velocity)
    , m_acceleration(other.m_acceleration)
    , m_featureHeight(other.m_featureHeight)
    , m_surfaceSensing(other.m_surfaceSensing)
{
}

PatternItem *ArcItem::clone() const
{
    return new ArcItem(*this);
}

// A zero radius fails here although invalidReason() has no text for it, so an empty reason alone
// does not mean valid. Equal angles fail too: a full circle needs distinct ones, such as 0 to 360
// with the direction flag clear.
bool ArcItem::isValid() const
{
    if (!m_center.isSet() || m_startAngle == m_endAngle)
        return false;
    return m_radius != 0 && invalidReason().isEmpty();
}

QString ArcItem::invalidReason() const
{
    if (!isFinite(m_center) || !std::isfinite(m_startAngle) || !std::isfinite(m_endAngle) ||
        !std::isfinite(m_radius) || !std::isfinite(m_velocity) || !std::isfinite(m_acceleration) ||
        !std::isfinite(m_featureHeight))
        return QStringLiteral("a value is not a finite number");
    if (m_radius < 0)
        return QStringLiteral("negative radius");
    if (!m_center.isSet())
        return QString();
    const qint64 count = pointCount();
    if (count > MaxPoints)
        return QStringLiteral("%1 points, more than %2").arg(count).arg(MaxPoints);
    return QString();
}

Coordinate ArcItem::pointAt(double radians) const
{
    return {m_center.x + m_radius * std::cos(radians), m_center.y + m_radius * std::sin(radians), m_center.z};
}

Coordinate ArcItem::startPoint() const
{
    return pointAt(m_startAngle * Pi / 180);
}

Coordinate ArcItem::endPoint() const
{
    return pointAt(m_endAngle * Pi / 180);
}

void ArcItem::sweep(double &s, double &e, double &n) const
{
    e = m_endAngle * Pi / 180;
    s = m_startAngle * Pi / 180;
    if (m_startAngle == m_endAngle)
        e += TwoPi;
    // One turn is added to the end that makes the angle run the right way. From 350 to 10 with the
    // flag clear, e becomes 370 degrees; from 10 to 350 with it set, s becomes 370. Both sweep 20
    // degrees.
    if (m_counterclockwise && e > s)
        s += TwoPi;
    else if (!m_counterclockwise && e < s)
        e += TwoPi;
    // A chord spanning the angle t lies radius * (1 - cos(t / 2)) inside the circle. Setting that
    // to ChordDepth gives cos(t / 2) = depth and cos(t) = 2 * h - 1. For radius 100 the step is
    // about 0.187 radians, so a quarter turn takes ceil(8.4) = 9 steps.
    const double depth = 1 - ArcItem::ChordDepth / m_radius;
    const double h = depth * depth;
    const double step = std::acos(2 * h - 1);
    // Kept as a double: a huge sweep must not overflow an int before it is checked.
    n = std::ceil(std::fabs(e - s) / step);
    // A zero or tiny radius puts acos outside its domain (NaN) and a huge one rounds the step to
    // 0; both leave just the two ends.
    if (!std::isfinite(n) || !(step > 0))
        n = 0;
}

qint64 ArcItem::pointCount(double) const
{
    double s, e, n;
    sweep(s, e, n);
    if (n < 1)
        return 2;
    // Capped before the cast, since converting a double beyond the qint64 range is undefined. The
    // cap still exceeds MaxPoints, so invalidReason() rejects the arc.
    if (n >= double(MaxPoints) * 1000)
        return MaxPoints * 1000;
    return qint64(n) + 1;
}

template <typename Begin, typename Add> void ArcItem::tessellate(Begin begin, Add add) const
{
    double s, e, n;
    sweep(s, e, n);
    // The same limit as in invalidReason(). begin is not called either, so points() and
    // painterPath() come back empty.
    if (n + 1 > MaxPoints) {
        qWarning().noquote() << QStringLiteral("Arc at %1 yields more than %2 points; not drawn")
                                    .arg(Coordinate::toString(m_center))
                                    .arg(MaxPoints);
        return;
    }
    // The first and last points are exactly startPoint() and endPoint(), so that chained items
    // meet without rounding differences.
    const int steps = int(n);
    begin(std::max(steps, 1) + 1);
    add(startPoint());
    for (int i = 1; i < steps; ++i)
        add(pointAt(s + (e - s) / steps * i));
    add(endPoint());
}

QList<Coordinate> ArcItem::points(double) const
{
    QList<Coordinate> result;
    tessellate([&result](int count) { result.reserve(count); },
               [&result](const Coordinate &c) { result.append(c); });
    return result;
}

BoundingBox ArcItem::boundingBox() const
{
    // The swept part only: its two ends and every quarter-turn extreme of the circle that the
    // sweep passes.
    double s, e, n;
    sweep(s, e, n);
    BoundingBox box;
    box.unite(startPoint());
    box.unite(endPoint());
    const double lo = std::min(s, e), hi = std::max(s, e);
    if (!(hi - lo < TwoPi)) {
        box.unite(pointAt(0));
        box.unite(pointAt(Pi));
        box.unite(pointAt(Pi / 2));
        box.unite(pointAt(3 * Pi / 2));
        return box;
    }
    // At most four extremes lie within less than a turn; counted, since for angles beyond 2^53
    // quarter turns adding one to the count changes nothing.
    const double first = std::ceil(lo / (Pi / 2));
    for (int i = 0; i < 5; ++i) {
        const double angle = (first + i) * (Pi / 2);
        if (!(angle <= hi))
            break;
        box.unite(pointAt(angle));
    }
    return box;
}

// Swapping the angles alone would trace the rest of the circle; flipping the direction as well
// keeps the same part. 0 to 90 rising becomes 90 to 0 falling.
PatternItem *ArcItem::reversed() const
{
    auto *copy = new ArcItem(*this);
    std::swap(copy->m_startAngle, copy->m_endAngle);
    copy->m_counterclockwise = !m_counterclockwise;
    return copy;
}

// ChordDepth does not scale along: four times the radius gives about twice the points.
PatternItem *ArcItem::scaled(double factor) const
{
    auto *copy = new ArcItem(*this);
    copy->m_center = m_center * factor;
    copy->m_radius = m_radius * factor;
    return copy;
}

PatternItem *ArcItem::transformed(const QTransform &transform) const
{
    auto *copy = new ArcItem(*this);
    copy->m_center = Coordinate::mappedXY(m_center, transform);
    return copy;
}

QPainterPath ArcItem::painterPath() const
{
    // Straight from the tessellation: a list of Coordinates first would cost an allocation a point.
    QPolygonF polygon;
    tessellate([&polygon](int count) { polygon.reserve(count); },
               [&polygon](const Coordinate &c) { polygon.append(QPointF(c.x, c.y)); });
    QPainterPath path;
    path.addPolygon(polygon);
    return path;
}

// Tags take effect in the order they arrive: "center" replaces all three coordinates, so a "z"
// must follow it to count. The direction and "surfacesensing" tags act by being present; their
// value is ignored.
void ArcItem::setAttribute(const QString &tag, const QVariant &value)
{
    if (tag == QLatin1String("center"))
        m_center = Coordinate::fromString(value.toString().trimmed());
    else if (tag == QLatin1String("x"))
        m_center.x = number(value);
    else if (tag == QLatin1String("y"))
        m_center.y = number(value);
    else if (tag == QLatin1String("z"))
        m_center.z = number(value);
    else if (tag == QLatin1String("startangle"))
        m_startAngle = number(value);
    else if (tag == QLatin1String("endangle"))
        m_endAngle = number(value);
    else if (tag == QLatin1String("radius"))
        m_radius = number(value);
    else if (tag == QLatin1String("counterclockwise"))
        m_counterclockwise = true;
    else if (tag == QLatin1String("clockwise"))
        m_counterclockwise = false;
    else if (tag == QLatin1String("velocity"))
        m_velocity = number(value);
    else if (tag == QLatin1String("acceleration"))
        m_acceleration = number(value);
    else if (tag == QLatin1String("featureheight"))
        m_featureHeight = number(value);
    else if (tag == QLatin1String("surfacesensing"))
        m_surfaceSensing = true;
    else
        PatternItem::setAttribute(tag, value);
}
