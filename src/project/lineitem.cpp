/*
 * Holds one segment as two points plus its motion and dispensing settings, and hands it to the
 * printer as a move followed by a line. Values come in through a constructor, the setters or
 * setAttribute, and nothing is checked on the way in; isValid and invalidReason judge them
 * afterwards. The derived forms are built by copying the whole item and then changing only the
 * points of the copy.
 */
#include "lineitem.h"

#include "itemprinter.h"

#include <QPainterPath>

#include <cmath>

LineItem::LineItem(QObject *parent)
    : PatternItem(parent)
{
    setObjectName(QStringLiteral("line"));
}

LineItem::LineItem(const Coordinate &start, const Coordinate &end, double velocity, double acceleration,
                   bool surfaceSensing, double featureHeight, QObject *parent)
    : PatternItem(parent)
    , m_start(start)
    , m_end(end)
    , m_velocity(velocity)
    , m_acceleration(acceleration)
    , m_featureHeight(featureHeight)
    , m_surfaceSensing(surfaceSensing)
{
    setObjectName(QStringLiteral("line"));
}

// Fields are copied by hand, so a new member must be added here too; otherwise clone, reversed,
// scaled and transformed would all hand back its default.
LineItem::LineItem(const LineItem &other)
    : PatternItem(other)
    , m_start(other.m_start)
    , m_end(other.m_end)
    , m_velocity(other.m_velocity)
    , m_acceleration(other.m_acceleration)
    , m_featureHeight(other.m_featureHeight)
    , m_surfaceSensing(other.m_surfaceSensing)
{
}

PatternItem *LineItem::clone() const
{
    return new LineItem(*this);
}

bool LineItem::isValid() const
{
    // Finite numbers are not enough: both points must also be set, which invalidReason does not
    // test by itself.
    return m_start.isSet() && m_end.isSet() && invalidReason().isEmpty();
}

QString LineItem::invalidReason() const
{
    if (!isFinite(m_start) || !isFinite(m_end) || !std::isfinite(m_velocity) ||
        !std::isfinite(m_acceleration) || !std::isfinite(m_featureHeight))
        return QStringLiteral("a value is not a finite number");
    return QString();
}

BoundingBox LineItem::boundingBox() const
{
    BoundingBox box;
    // Taken axis by axis, since the line may run either way: (5, 1, 0) to (2, 4, 0) gives min (2,
    // 1, 0) and max (5, 4, 0).
    for (int a = 0; a < 3; ++a) {
        box.min[a] = std::min(m_start[a], m_end[a]);
        box.max[a] = std::max(m_start[a], m_end[a]);
    }
    return box;
}

PatternItem *LineItem::reversed() const
{
    auto *copy = new LineItem(*this);
    std::swap(copy->m_start, copy->m_end);
    return copy;
}

PatternItem *LineItem::scaled(double factor) const
{
    auto *copy = new LineItem(*this);
    // Only the points scale; velocity, acceleration and feature height keep their values.
    copy->m_start = m_start * factor;
    copy->m_end = m_end * factor;
    return copy;
}

PatternItem *LineItem::transformed(const QTransform &transform) const
{
    auto *copy = new LineItem(*this);
    copy->m_start = Coordinate::mappedXY(m_start, transform);
    copy->m_end = Coordinate::mappedXY(m_end, transform);
    return copy;
}

QPainterPath LineItem::painterPath() const
{
    QPainterPath path;
    path.moveTo(m_start.x, m_start.y);
    path.lineTo(m_end.x, m_end.y);
    return path;
}

void LineItem::print(ItemPrinter *printer) const
{
    // The line is drawn only once the move to its start has succeeded. The printer is used without
    // a null check, so callers must pass one.
    if (printer->moveTo(m_start))
        printer->lineTo(m_end);
}

// Single-axis tags change one component and leave the others, so order matters: a "start" after an
// "x" replaces that x.
void LineItem::setAttribute(const QString &tag, const QVariant &value)
{
    if (tag == QLatin1String("start"))
        m_start = Coordinate::fromString(value.toString().trimmed());
    else if (tag == QLatin1String("end"))
        m_end = Coordinate::fromString(value.toString().trimmed());
    else if (tag == QLatin1String("x"))
        m_start.x = number(value);
    else if (tag == QLatin1String("y"))
        m_start.y = number(value);
    else if (tag == QLatin1String("z"))
        m_start.z = number(value);
    else if (tag == QLatin1String("x2"))
        m_end.x = number(value);
    else if (tag == QLatin1String("y2"))
        m_end.y = number(value);
    else if (tag == QLatin1String("z2"))
        m_end.z = number(value);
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
