/*
 * Implements an item whose only data of its own is a duration. It has no coordinates to alter, so
 * the reversed, scaled and transformed versions are plain clones.
 */
#include "pauseitem.h"

#include <cmath>

PauseItem::PauseItem(QObject *parent)
    : PatternItem(parent)
{
    setObjectName(QStringLiteral("pause"));
}

PauseItem::PauseItem(const PauseItem &other)
    : PatternItem(other)
    , m_duration(other.m_duration)
{
}

PatternItem *PauseItem::clone() const
{
    return new PauseItem(*this);
}

bool PauseItem::isValid() const
{
    return invalidReason().isEmpty();
}

QString PauseItem::invalidReason() const
{
    // number() turns unreadable text into 0 but lets "nan" and "inf" through, so such a duration
    // is caught here. Negative values pass.
    if (!std::isfinite(m_duration))
        return QStringLiteral("a value is not a finite number");
    return QString();
}

BoundingBox PauseItem::boundingBox() const
{
    // A pause prints nothing, so it has no extent: the empty box adds nothing to a union.
    return BoundingBox();
}

PatternItem *PauseItem::reversed() const
{
    return clone();
}

PatternItem *PauseItem::scaled(double) const
{
    return clone();
}

PatternItem *PauseItem::transformed(const QTransform &) const
{
    return clone();
}

void PauseItem::setAttribute(const QString &tag, const QVariant &value)
{
    if (tag == QLatin1String("duration"))
        m_duration = number(value);
    else
        PatternItem::setAttribute(tag, value);
}
