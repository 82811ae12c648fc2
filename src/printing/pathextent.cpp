#include "pathextent.h"

#include "itemprinter.h"
#include "itemprinting.h"
#include "polygonitem.h"

#include <QCoreApplication>
#include <QStringList>

#include <cmath>

namespace {
bool finite(const Coordinate &c)
{
    return std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.z);
}

QString number(double value)
{
    return QString::number(value, 'g', 10);
}
} // namespace

// Follows an item's print operation without a robot and records where it would send the head.
class PathWalker : public ItemPrinter
{
public:
    PathWalker(PathExtent *extent, double featureWidth, const PathExtent::Transform &transform, double lift)
        : m_extent(extent)
        , m_featureWidth(featureWidth)
        , m_transform(transform)
        , m_lift(lift)
    {
    }
    bool moveTo(const Coordinate &point) override
    {
        const Coordinate out = m_transform(point);
        if (out.isSet())
            m_extent->travel(out, m_lift);
        return true;
    }
    bool lineTo(const Coordinate &point) override
    {
        const Coordinate out = m_transform(point);
        if (out.isSet()) {
            m_extent->add(out);
            m_extent->m_last = out;
        }
        return true;
    }
    void activate(double) override {}
    double featureWidth() const override { return m_featureWidth; }

private:
    PathExtent *m_extent;
    double m_featureWidth;
    const PathExtent::Transform &m_transform;
    double m_lift;
};

PathExtent::PathExtent(const Coordinate &start, bool planeOnly)
    : m_last(start)
    , m_planeOnly(planeOnly)
{
}

void PathExtent::add(const Coordinate &robotPoint)
{
    if (!finite(robotPoint)) {
        m_invalid = true;
        return;
    }
    m_box.unite(robotPoint);
}

void PathExtent::travel(const Coordinate &to, double lift)
{
    if (m_last.isSet() && finite(m_last) && finite(to)) {
        const double z = std::max(m_last.z, to.z) + lift;
        add(Coordinate(m_last.x, m_last.y, z));
        add(Coordinate(to.x, to.y, z));
    }
    add(to);
    m_last = to;
}

void PathExtent::addItem(const PatternItem *item, double featureWidth, const Transform &transform,
                         double lift)
{
    if (!item)
        return;
    if (m_planeOnly && addFilledPolygonOutline(item, featureWidth, transform, lift))
        return;
    PathWalker walker(this, featureWidth, transform, lift);
    ItemPrinting::printItem(item, &walker);
}

bool PathExtent::addFilledPolygonOutline(const PatternItem *item, double featureWidth,
                                         const Transform &transform, double lift)
{
    const auto *polygon = qobject_cast<const PolygonItem *>(item);
    if (!polygon || !polygon->isFilled())
        return false;
    // As the print: nothing without a width to fill with, and nothing for a part without area.
    if (!(featureWidth > 0) || !std::isfinite(featureWidth))
        return true;
    // Each spiral's first pass runs through every corner of its ring and all of it lies inside
    // that convex ring; an affine map keeps the points inside the mapped corners. The travels
    // rise at the ends of the paths, whose X and Y lie inside as well.
    PathWalker walker(this, featureWidth, transform, lift);
    for (const QVector<Coordinate> &part : ItemPrinting::printedParts(polygon->vertices())) {
        const QVector<Coordinate> outline = ItemPrinting::spiralOutline(part);
        for (int i = 0; i < outline.size(); ++i) {
            if (i == 0)
                walker.moveTo(outline[i]);
            else
                walker.lineTo(outline[i]);
        }
    }
    return true;
}

namespace {
// Whether the item boxes, mapped, lie inside the platen in X and Y with room for the rounding
// of the map; false for a box that is not finite (the walk then says what is wrong).
bool boxesInside(const Coordinate &start, const QVector<const PatternItem *> &items,
                 const PathExtent::Transform &transform, const BoundingBox &platen)
{
    if (platen.isEmptyXY() || !start.isSet() || !finite(start))
        return false;
    // The start is not mapped: it counts as it is.
    if (start.x < platen.min.x || start.x > platen.max.x || start.y < platen.min.y || start.y > platen.max.y)
        return false;
    const double margin = 1e-6 + 1e-12 * (std::fabs(platen.min.x) + std::fabs(platen.max.x) +
                                          std::fabs(platen.min.y) + std::fabs(platen.max.y));
    const auto inside = [&](const Coordinate &c) {
        return c.isSet() && c.x >= platen.min.x + margin && c.x <= platen.max.x - margin &&
               c.y >= platen.min.y + margin && c.y <= platen.max.y - margin;
    };
    for (const PatternItem *item : items) {
        const BoundingBox box = item->boundingBox();
        if (box.isEmptyXY())
            continue; // a pause: no path
        if (!box.min.isSet() || !finite(box.min) || !finite(box.max))
            return false;
        const double z = box.min.z;
        for (const Coordinate &corner :
             {Coordinate(box.min.x, box.min.y, z), Coordinate(box.max.x, box.min.y, z),
              Coordinate(box.max.x, box.max.y, z), Coordinate(box.min.x, box.max.y, z)}) {
            if (!inside(transform(corner)))
                return false;
        }
    }
    return true;
}
} // namespace

QString PathExtent::planeRefusal(const Coordinate &start, const QVector<const PatternItem *> &items,
                                 double featureWidth, const Transform &transform, const BoundingBox &platen)
{
    if (boxesInside(start, items, transform, platen))
        return QString();
    PathExtent extent(start, true);
    for (const PatternItem *item : items)
        extent.addItem(item, featureWidth, transform, 0);
    return extent.refusal(platen, false);
}

QString PathExtent::refusal(const BoundingBox &platen, bool checkZ) const
{
    const auto tr = [](const char *text) { return QCoreApplication::translate("PathExtent", text); };
    if (platen.isEmpty())
        return tr("Print refused: the platen corners \"platenMin\" and \"platenMax\" are not configured.");
    if (m_invalid)
        return tr("Print refused: the path has a point that is not a number.");
    if (m_box.isEmpty())
        return QString();
    static const char *const names[] = {"X", "Y", "Z"};
    QStringList outside;
    for (int axis = 0; axis < (checkZ && !m_planeOnly ? 3 : 2); ++axis) {
        if (m_box.min[axis] >= platen.min[axis] && m_box.max[axis] <= platen.max[axis])
            continue;
        outside << tr("%1 from %2 to %3 µm (platen %4 to %5 µm)")
                       .arg(QLatin1String(names[axis]), number(m_box.min[axis]), number(m_box.max[axis]),
                            number(platen.min[axis]), number(platen.max[axis]));
    }
    if (outside.isEmpty())
        return QString();
    return tr("Print refused: the path leaves the platen box: %1.").arg(outside.join(QStringLiteral("; ")));
}
