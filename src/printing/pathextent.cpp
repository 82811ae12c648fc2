#include "pathextent.h"

#include "itemprinter.h"
#include "itemprinting.h"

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

PathExtent::PathExtent(const Coordinate &start)
    : m_last(start)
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
    PathWalker walker(this, featureWidth, transform, lift);
    ItemPrinting::printItem(item, &walker);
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
    for (int axis = 0; axis < (checkZ ? 3 : 2); ++axis) {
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
