#include "fillitem.h"

#include "checkedxmlreader.h"

#include <QDebug>
#include <QPainterPath>
#include <QRectF>

#include <cmath>

FillItem::FillItem(int direction, QObject *parent)
    : PatternItem(parent)
{
    setDirection(direction);
}

FillItem::FillItem(const FillItem &other)
    : PatternItem(other)
    , m_direction(other.m_direction)
    , m_position(other.m_position)
    , m_size(other.m_size)
    , m_velocity(other.m_velocity)
    , m_acceleration(other.m_acceleration)
    , m_featureHeight(other.m_featureHeight)
    , m_surfaceSensing(other.m_surfaceSensing)
{
}

void FillItem::setDirection(int direction)
{
    m_direction = direction;
    setObjectName(direction == Horizontal ? QStringLiteral("horizfill") : QStringLiteral("vertfill"));
}

PatternItem *FillItem::clone() const
{
    return new FillItem(*this);
}

bool FillItem::isValid() const
{
    return m_position.isSet() && m_size.isSet() && invalidReason().isEmpty();
}

QString FillItem::invalidReason() const
{
    if (!isFinite(m_position) || !isFinite(m_size) || !std::isfinite(m_velocity) ||
        !std::isfinite(m_acceleration) || !std::isfinite(m_featureHeight))
        return QStringLiteral("a value is not a finite number");
    return QString();
}

Coordinate FillItem::endPoint() const
{
    return {m_position.x + m_size.x, m_position.y + m_size.y, m_position.z};
}

BoundingBox FillItem::boundingBox() const
{
    const double x2 = m_position.x + m_size.x, y2 = m_position.y + m_size.y;
    return BoundingBox(Coordinate(std::min(m_position.x, x2), std::min(m_position.y, y2), m_position.z),
                       Coordinate(std::max(m_position.x, x2), std::max(m_position.y, y2), m_position.z));
}

PatternItem *FillItem::reversed() const
{
    auto *copy = new FillItem(*this);
    copy->m_position = {m_position.x + m_size.x, m_position.y + m_size.y, m_position.z};
    copy->m_size = {-m_size.x, -m_size.y, m_size.z};
    return copy;
}

PatternItem *FillItem::scaled(double factor) const
{
    auto *copy = new FillItem(*this);
    copy->m_position = m_position * factor;
    copy->m_size = m_size * factor;
    return copy;
}

PatternItem *FillItem::transformed(const QTransform &transform) const
{
    auto *copy = new FillItem(*this);
    const Coordinate first = Coordinate::mappedXY(m_position, transform);
    const Coordinate second = Coordinate::mappedXY(m_position + m_size, transform);
    copy->m_position = first;
    copy->m_size = second - first;
    return copy;
}

QPainterPath FillItem::painterPath() const
{
    const BoundingBox box = boundingBox();
    QPainterPath path;
    path.addRect(QRectF(QPointF(box.min.x, box.min.y), QPointF(box.max.x, box.max.y)));
    return path;
}

qint64 FillItem::passCount(double featureWidth) const
{
    const double half = featureWidth * 0.5;
    const double extent = m_direction == Horizontal ? m_size.y : m_size.x;
    const double n = std::ceil(std::fabs(extent) / half);
    // A width of 0 or less, or an unset size, gives no finite positive count: no passes.
    if (!std::isfinite(n) || !(n > 0) || !(half > 0))
        return 0;
    // Beyond this the count is only compared with MaxPoints.
    if (n > double(MaxPoints))
        return MaxPoints + 1;
    return qint64(n);
}

qint64 FillItem::pointCount(double featureWidth) const
{
    const qint64 n = passCount(featureWidth);
    if (2 * n + 4 > MaxPoints)
        return 2 * n + 4;
    return points(featureWidth).size();
}

QList<Coordinate> FillItem::points(double featureWidth) const
{
    qint64 n = passCount(featureWidth);
    if (2 * n + 4 > MaxPoints) {
        qWarning().noquote() << QStringLiteral(
                                    "Fill at %1 needs more than %2 points for feature width %3; not drawn")
                                    .arg(Coordinate::toString(m_position))
                                    .arg(MaxPoints)
                                    .arg(featureWidth);
        return {};
    }
    const double half = featureWidth * 0.5;
    const double w = m_size.x, h = m_size.y;
    // The path starts at the position and must end at the far corner, which a serpentine reaches
    // only after an even number of steps. An odd count would leave the far edge to be run there
    // and back, twice the material on it; one step more, the steps evenly spaced and so still
    // no further apart than half a width, covers the rectangle with every edge run once.
    double stepLength = half;
    if (n % 2 == 1) {
        stepLength = std::fabs(m_direction == Horizontal ? h : w) / double(n + 1);
        ++n;
    }
    Coordinate pass, step(0, 0, 0);
    if (m_direction == Horizontal) {
        pass = {w, 0, 0};
        step.y = std::copysign(stepLength, h);
    } else {
        pass = {0, h, 0};
        step.x = std::copysign(stepLength, w);
    }
    const Coordinate far(m_position.x + w, m_position.y + h, m_position.z + m_size.z);

    QList<Coordinate> path;
    path.reserve(int(2 * n + 2));
    path.append(m_position);
    Coordinate q = m_position;
    for (qint64 i = 0; i < n; ++i) {
        const double t = i % 2 == 0 ? 1 : -1;
        const Coordinate a(q.x + t * pass.x, q.y + t * pass.y, q.z);
        path.append(a);
        // The next pass starts a step further, the last step ending on the far edge.
        if (i == n - 1) {
            q.x = step.x != 0 ? far.x : a.x;
            q.y = step.y != 0 ? far.y : a.y;
        } else {
            q.y = h > 0 ? std::min(a.y + step.y, far.y) : std::max(a.y + step.y, far.y);
            q.x = w > 0 ? std::min(a.x + step.x, far.x) : std::max(a.x + step.x, far.x);
        }
        path.append(q);
    }
    // The far edge, from the side the last step reached.
    path.append(far);
    return path;
}

void FillItem::fromXml(CheckedXmlReader &reader)
{
    setDirection(reader.name() == QLatin1String("horizfill") ? Horizontal : Vertical);
    // While the children are read (readElement), the size holds the far corner (x2, y2, z2).
    const Coordinate size = m_size;
    m_position = {Coordinate::Lowest, Coordinate::Lowest, 0};
    m_size = {Coordinate::Lowest, Coordinate::Lowest, 0};
    PatternItem::fromXml(reader);
    const Coordinate far = m_size;
    if (m_position.isSet() && far.isSet())
        m_size = far - m_position;
    else
        m_size = size;
}

bool FillItem::readElement(CheckedXmlReader &reader)
{
    const QStringRef tag = reader.name();
    double *target = nullptr;
    if (tag == QLatin1String("x"))
        target = &m_position.x;
    else if (tag == QLatin1String("y"))
        target = &m_position.y;
    else if (tag == QLatin1String("z"))
        target = &m_position.z;
    else if (tag == QLatin1String("x2"))
        target = &m_size.x;
    else if (tag == QLatin1String("y2"))
        target = &m_size.y;
    else if (tag == QLatin1String("z2"))
        target = &m_size.z;
    if (!target)
        return false;
    *target = number(reader.readElementText());
    return true;
}

void FillItem::setAttribute(const QString &tag, const QVariant &value)
{
    if (tag == QLatin1String("x") || tag == QLatin1String("y") || tag == QLatin1String("z") ||
        tag == QLatin1String("x2") || tag == QLatin1String("y2") || tag == QLatin1String("z2"))
        return; // read by readElement
    if (tag == QLatin1String("velocity"))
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
