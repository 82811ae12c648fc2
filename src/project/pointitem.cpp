/*
 * Implements an item made of one position and a dispensing time. File values arrive through
 * setAttribute(), isValid() decides whether they are usable, and print() moves to the position and
 * then dispenses. The derived versions are new parentless copies in which at most the position
 * differs.
 */
#include "pointitem.h"

#include "itemprinter.h"

#include <QPainterPath>

#include <cmath>

PointItem::PointItem(QObject *parent)
    : PatternItem(parent)
{
    setObjectName(QStringLiteral("point"));
}

PointItem::PointItem(const Coordinate &position, double duration, bool surfaceSensing, double featureHeight,
                     QObject *parent)
    : PatternItem(parent)
    , m_position(position)
    , m_duration(duration)
    , m_featureHeight(featureHeight)
    , m_surfaceSensing(surfaceSensing)
{
    setObjectName(QStringLiteral("point"));
}

PointItem::PointItem(const PointItem &other)
    : PatternItem(other)
    , m_position(other.m_position)
    , m_duration(other.m_duration)
    , m_featureHeight(other.m_featureHeight)
    , m_surfaceSensing(other.m_surfaceSensing)
{
}

PatternItem *PointItem::clone() const
{
    return new PointItem(*this);
}

bool PointItem::isValid() const
{
    // A missing position is checked here and not in invalidReason(), which speaks only of values
    // that are present but not finite.
    return m_position.isSet() && invalidReason().isEmpty();
}

QString PointItem::invalidReason() const
{
    if (!isFinite(m_position) || !std::isfinite(m_duration) || !std::isfinite(m_featureHeight))
        return QStringLiteral("a value is not a finite number");
    return QString();
}

BoundingBox PointItem::boundingBox() const
{
    return BoundingBox(m_position, m_position);
}

PatternItem *PointItem::reversed() const
{
    return clone();
}

PatternItem *PointItem::scaled(double factor) const
{
    auto *copy = new PointItem(*this);
    // Only the position scales. The duration and feature height keep their values, so an enlarged
    // pattern still has droplets dispensed for the same time.
    copy->m_position = m_position * factor;
    return copy;
}

PatternItem *PointItem::transformed(const QTransform &transform) const
{
    auto *copy = new PointItem(*this);
    copy->m_position = Coordinate::mappedXY(m_position, transform);
    return copy;
}

QPainterPath PointItem::painterPath() const
{
    // A 0.2 um segment: stroked with the feature width and round caps it shows as a dot.
    QPainterPath path;
    path.moveTo(m_position.x - 0.1, m_position.y);
    path.lineTo(m_position.x + 0.1, m_position.y);
    return path;
}

void PointItem::print(ItemPrinter *printer) const
{
    // When the move fails nothing is dispensed, so no droplet lands at the wrong place. The
    // duration is divided by 1000 for the call: 250 ms is passed as 0.25.
    if (printer->moveTo(m_position))
        printer->activate(m_duration / 1000);
}

QString PointItem::description() const
{
    return Coordinate::axisText(m_position, AxisXY);
}

void PointItem::setAttribute(const QString &tag, const QVariant &value)
{
    // "pos" replaces the whole position, while "x", "y" and "z" each set one component, so the
    // order in the file matters: a "pos" after an "x" overwrites it. For "surfacesensing" the mere
    // presence of the element switches the option on; its text is not read.
    if (tag == QLatin1String("pos"))
        m_position = Coordinate::fromString(value.toString().trimmed());
    else if (tag == QLatin1String("x"))
        m_position.x = number(value);
    else if (tag == QLatin1String("y"))
        m_position.y = number(value);
    else if (tag == QLatin1String("z"))
        m_position.z = number(value);
    else if (tag == QLatin1String("duration"))
        m_duration = number(value);
    else if (tag == QLatin1String("featureheight"))
        m_featureHeight = number(value);
    else if (tag == QLatin1String("surfacesensing"))
        m_surfaceSensing = true;
    else
        PatternItem::setAttribute(tag, value);
}
