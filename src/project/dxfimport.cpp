#include "dxfimport.h"

#include "arcitem.h"
#include "dxfpreflight.h"
#include "filecheck.h"
#include "lineitem.h"
#include "pattern.h"
#include "pointitem.h"
#include "polygonitem.h"
#include "solutionlayer.h"

#include <QColor>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QTransform>

// dxflib stays inside this file.
#include <dxflib/dl_creationadapter.h>
#include <dxflib/dl_dxf.h>

#include <cmath>
#include <cstdlib>
#include <istream>
#include <memory>
#include <streambuf>
#include <vector>

namespace {

constexpr double Pi = 3.141592653589793;

// What one import may create, counted over layers, block definitions and placed items
// (inserts and nested blocks multiply quickly), and over the vertices of its polygons.
constexpr qint64 MaxImportItems = 1000000;
constexpr qint64 MaxImportVertices = 10000000;
// Points one bulged segment may yield; a longer arc gets proportionally longer steps.
constexpr int MaxSegmentPoints = 100000;
// CAD programs write bulges of about 1e-16 for straight segments; a bulge below this bends a
// 1 m chord by less than a nanometre.
constexpr double StraightBulge = 1e-9;
// The largest drawing we read into memory at once.
constexpr qint64 MaxFileSize = qint64(256) << 20;

bool isStraight(double bulge)
{
    return !(std::fabs(bulge) >= StraightBulge); // NaN counts as straight, and is caught later
}

// Arc of a bulged segment: centre, signed sweep (radians, positive counter-clockwise), start
// angle and radius, all in drawing units. False for a straight or degenerate segment.
struct BulgeArc
{
    double cx = 0;
    double cy = 0;
    double radius = 0;
    double startAngle = 0;
    double sweep = 0;
    int steps = 1;
};

bool bulgeArc(const QPointF &start, const QPointF &end, double bulge, BulgeArc *arc)
{
    if (isStraight(bulge) || !std::isfinite(bulge))
        return false;
    const double q = std::atan(bulge);
    const double chord = std::hypot(end.x() - start.x(), end.y() - start.y());
    if (!(chord > 0) || !std::isfinite(chord))
        return false;
    const double r = (chord * 0.5) / std::sin(2 * q); // negative for negative bulges
    const double phi = std::atan2(end.y() - start.y(), end.x() - start.x()) + (Pi / 2 - 2 * q);
    arc->cx = start.x() + r * std::cos(phi);
    arc->cy = start.y() + r * std::sin(phi);
    arc->radius = std::fabs(r);
    arc->startAngle = std::atan2(start.y() - arc->cy, start.x() - arc->cx);
    arc->sweep = 4 * q;
    if (!std::isfinite(arc->cx) || !std::isfinite(arc->cy) || !std::isfinite(arc->radius))
        return false;
    // 49 steps, each no longer than 100 drawing units of arc; an arc too tiny to step through
    // gives its start point alone.
    const double length = arc->radius * std::fabs(arc->sweep);
    if (!(length >= 49 * 1e-10))
        return false;
    const double steps = std::max(49.0, std::ceil(length / 100));
    arc->steps = steps > MaxSegmentPoints ? MaxSegmentPoints : int(steps);
    return true;
}

int bulgePointCount(const QPointF &start, const QPointF &end, double bulge)
{
    BulgeArc arc;
    return bulgeArc(start, end, bulge, &arc) ? arc.steps : 1;
}

QColor layerColor(const DL_Attributes &attributes)
{
    const int rgb = attributes.getColor24();
    if (rgb == -1) {
        // A negative index marks a layer that is off; its colour is the absolute value.
        const qint64 index = std::llabs(qint64(attributes.getColor()));
        constexpr qint64 tableSize = qint64(sizeof dxfColors / sizeof dxfColors[0]);
        if (index == 0)
            return QColor(Qt::transparent);
        if (index >= 256 || index >= tableSize)
            return QColor();
        return QColor::fromRgbF(dxfColors[index][0], dxfColors[index][1], dxfColors[index][2], 1.0);
    }
    const unsigned bits = static_cast<unsigned>(rgb);
    return QColor(int((bits >> 16) & 0xff), int((bits >> 8) & 0xff), int(bits & 0xff), 255);
}

QString fromDxfText(const std::string &text)
{
    return QString::fromUtf8(text.data(), int(std::min<size_t>(text.size(), 1 << 20)));
}

// An arc under an insert's transform. A similarity (uniform scale, rotation, mirror) keeps it an
// arc: the centre is mapped, the radius scaled and the angles turned, and a mirror reverses the
// direction. A non-uniform scale makes an ellipse, which has no arc item: the arc then becomes
// an open polygon through its mapped tessellation.
PatternItem *transformedArc(const ArcItem *arc, const QTransform &t)
{
    // x' = m11 x + m21 y + dx, y' = m12 x + m22 y + dy
    const double a = t.m11(), b = t.m12(), c = t.m21(), d = t.m22();
    const double xScale = std::hypot(a, b);
    const double yScale = std::hypot(c, d);
    const double det = a * d - b * c;
    const double largest = std::max(xScale, yScale);
    const bool similar =
        std::fabs(xScale - yScale) <= 1e-9 * largest && std::fabs(a * c + b * d) <= 1e-9 * xScale * yScale;
    if (similar || !(largest > 0)) {
        auto *copy = static_cast<ArcItem *>(arc->clone());
        copy->setCenter(Coordinate::mappedXY(arc->center(), t));
        copy->setRadius(arc->radius() * xScale);
        const double turn = std::atan2(b, a) * 180 / Pi;
        if (det >= 0) {
            copy->setStartAngle(arc->startAngle() + turn);
            copy->setEndAngle(arc->endAngle() + turn);
        } else {
            copy->setStartAngle(turn - arc->startAngle());
            copy->setEndAngle(turn - arc->endAngle());
            copy->setCounterclockwise(!arc->isCounterclockwise());
        }
        return copy;
    }
    // Tessellate as finely as the larger axis needs: the arc scaled up by that factor about
    // its centre, then brought back before the transform.
    std::unique_ptr<ArcItem> fine(static_cast<ArcItem *>(arc->clone()));
    fine->setRadius(arc->radius() * largest);
    const Coordinate centre = arc->center();
    QList<Coordinate> vertices;
    const QList<Coordinate> points = fine->points(0);
    vertices.reserve(points.size());
    for (const Coordinate &p : points) {
        const Coordinate original(centre.x + (p.x - centre.x) / largest,
                                  centre.y + (p.y - centre.y) / largest);
        vertices.append(Coordinate::mappedXY(original, t));
    }
    auto *polygon = new PolygonItem;
    polygon->setFlags(arc->flags());
    polygon->setSolution(arc->solution());
    polygon->setProperty(QStringLiteral("closed"), false);
    polygon->setProperty(QStringLiteral("filled"), false);
    polygon->setVertices(vertices);
    return polygon;
}

qint64 vertexCount(const PatternItem *item)
{
    if (auto *polygon = qobject_cast<const PolygonItem *>(item))
        return polygon->vertices().size();
    return 0;
}

struct DxfBlock
{
    QString name;
    Coordinate base;
    std::vector<std::unique_ptr<PatternItem>> items;
    qint64 vertices = 0;
};

struct Vertex
{
    double x;
    double y;
    double bulge;
};

// dxflib's callbacks, turned into layers and items of the pattern. Lives for one import; owns
// the items of block definitions.
class DXFInterface : public DL_CreationAdapter
{
public:
    DXFInterface(Pattern *pattern, double micrometresPerUnit)
        : m_pattern(pattern)
        , m_unit(micrometresPerUnit)
        , m_bounds(pattern->bounds())
    {
    }

    void addLayer(const DL_LayerData &data) override
    {
        if (m_refused || !charge(1, 0))
            return;
        auto layer = std::make_unique<SolutionLayer>();
        const QString name = fromDxfText(data.name);
        layer->setName(name);
        // dxflib 3.26 never sets the off flag; DXF marks a layer off by a negative colour.
        layer->setEnabled(!data.off && attributes.getColor() >= 0);
        layer->setColor(layerColor(attributes));
        // Entities find the first layer of their name: one the pattern had, else the first
        // table entry.
        if (!m_layers.contains(name)) {
            SolutionLayer *existing = m_pattern->layer(name);
            m_layers.insert(name, existing ? existing : layer.get());
        }
        m_newLayerSet.insert(layer.get());
        m_newLayers.push_back(std::move(layer));
    }

    void addPoint(const DL_PointData &data) override
    {
        if (m_refused)
            return;
        placeItem(new PointItem(map(data.x, data.y), 0, false, 0));
    }

    void addLine(const DL_LineData &data) override
    {
        if (m_refused)
            return;
        placeItem(new LineItem(map(data.x1, data.y1), map(data.x2, data.y2), 0, 0, false, 0));
    }

    void addArc(const DL_ArcData &data) override
    {
        if (m_refused)
            return;
        // Counter-clockwise with y up is decreasing angles once y is flipped.
        placeItem(new ArcItem(map(data.cx, data.cy), -data.angle1, -data.angle2, data.radius * m_unit, true,
                              0, 0, false, 0));
    }

    void addCircle(const DL_CircleData &data) override
    {
        if (m_refused)
            return;
        placeItem(new ArcItem(map(data.cx, data.cy), 0, 360, data.radius * m_unit, false, 0, 0, false, 0));
    }

    void addPolyline(const DL_PolylineData &data) override { m_polylineFlags = data.flags; }

    void addVertex(const DL_VertexData &data) override
    {
        if (m_refused)
            return;
        m_vertices.push_back({data.x, data.y, data.bulge});
    }

    void endEntity() override
    {
        if (m_vertices.empty())
            return;
        if (!m_refused)
            finishPolyline();
        m_vertices.clear();
        m_polylineFlags = 0;
    }

    void addBlock(const DL_BlockData &data) override
    {
        m_openBlock = std::make_unique<DxfBlock>();
        m_openBlock->name = fromDxfText(data.name);
        m_openBlock->base = map(data.bpx, data.bpy);
    }

    void endBlock() override
    {
        if (m_openBlock)
            m_blocks.push_back(std::move(m_openBlock));
    }

    void addInsert(const DL_InsertData &data) override
    {
        if (m_refused)
            return;
        const QString name = fromDxfText(data.name);
        const double values[] = {data.ipx, data.ipy, data.sx, data.sy, data.angle, data.colSp, data.rowSp};
        for (double v : values) {
            if (!std::isfinite(v) || !std::isfinite(v * m_unit)) {
                qWarning().noquote() << "Invalid item: insert of" << name
                                     << "(a value is not a finite number)";
                return;
            }
        }
        // DXF's counts default to 1, and writers put 0 for a single copy.
        const int columns = std::max(1, data.cols);
        const int rows = std::max(1, data.rows);
        for (const auto &block : m_blocks) {
            if (block->name != name || block->items.empty())
                continue;
            const qint64 copies = qint64(columns) * qint64(rows);
            // Checked before anything is made: copies * items may exceed any integer.
            if (double(copies) * double(block->items.size()) > double(MaxImportItems) ||
                double(copies) * double(block->vertices) > double(MaxImportVertices) ||
                !charge(copies * qint64(block->items.size()), copies * block->vertices)) {
                refuse(QStringLiteral("the insert of block \"%1\" (%2 x %3 copies of %4 items) would create "
                                      "more than %5 items or %6 vertices")
                           .arg(name)
                           .arg(columns)
                           .arg(rows)
                           .arg(block->items.size())
                           .arg(MaxImportItems)
                           .arg(MaxImportVertices));
                return;
            }
            // DXF places a block point p at: insertion point + R(angle) * (scale * (p - base) +
            // array offset), the array offset (column, row spacing) lying in the insert's rotated
            // but unscaled frame. In pattern space y is flipped, which turns R(angle) into
            // R(-angle) and the row offset downwards.
            for (int i = 0; i < rows; ++i) {
                for (int j = 0; j < columns; ++j) {
                    QTransform t;
                    t.translate(data.ipx * m_unit, -data.ipy * m_unit);
                    t.rotate(-data.angle);
                    t.translate(data.colSp * m_unit * j, -data.rowSp * m_unit * i);
                    t.scale(data.sx, data.sy);
                    t.translate(-block->base.x, -block->base.y);
                    for (const auto &item : block->items) {
                        PatternItem *copy;
                        if (auto *arc = qobject_cast<const ArcItem *>(item.get()))
                            copy = transformedArc(arc, t);
                        else
                            copy = item->transformed(t);
                        placeItem(copy, vertexCount(item.get()));
                        if (m_refused)
                            return;
                    }
                }
            }
        }
    }

    bool refused() const { return m_refused; }
    QString refusal() const { return m_refusal; }

    // Hands the new layers and the items to the pattern, all at once, so that a drawing refused
    // half-way adds nothing.
    void commit()
    {
        for (auto &layer : m_newLayers)
            m_pattern->addLayer(layer.release());
        m_newLayers.clear();
        for (auto &pending : m_pendingItems)
            pending.first->addItem(pending.second.release());
        m_pendingItems.clear();
        m_pattern->setBounds(m_bounds);
    }

private:
    Coordinate map(double x, double y) const { return {x * m_unit, -y * m_unit, 0}; }

    // Counts what is about to be made against the import's budget; false (and the drawing
    // refused) beyond it.
    bool charge(qint64 items, qint64 vertices)
    {
        m_items += items;
        m_vertexTotal += vertices;
        if (m_items > MaxImportItems || m_vertexTotal > MaxImportVertices) {
            refuse(QStringLiteral("it would create more than %1 items or %2 vertices")
                       .arg(MaxImportItems)
                       .arg(MaxImportVertices));
            return false;
        }
        return true;
    }

    void refuse(const QString &why)
    {
        if (m_refused)
            return;
        m_refused = true;
        m_refusal = why;
    }

    SolutionLayer *layerNamed(const QString &name)
    {
        auto it = m_layers.constFind(name);
        if (it != m_layers.constEnd())
            return it.value();
        SolutionLayer *layer = m_pattern->layer(name);
        if (!layer) {
            if (!charge(1, 0))
                return nullptr;
            auto created = std::make_unique<SolutionLayer>();
            created->setName(name);
            created->setColor(Qt::white);
            layer = created.get();
            m_newLayerSet.insert(layer);
            m_newLayers.push_back(std::move(created));
        }
        m_layers.insert(name, layer);
        return layer;
    }

    // Takes ownership of the item. Invalid items (missing, non-finite or out-of-range values)
    // are dropped with the pattern reader's message. An insert's copies come with the vertices
    // already charged for them.
    void placeItem(PatternItem *item, qint64 chargedVertices = -1)
    {
        std::unique_ptr<PatternItem> owned(item);
        if (m_refused)
            return;
        SolutionLayer *layer = layerNamed(fromDxfText(attributes.getLayer()));
        if (!layer)
            return;
        if (!item->isValid()) {
            const QString reason = item->invalidReason();
            if (reason.isEmpty())
                qDebug().noquote() << "Invalid item:" << item->name();
            else
                qWarning().noquote() << "Invalid item:" << item->name() << "(" + reason + ")";
            return;
        }
        const qint64 vertices = vertexCount(item);
        if (chargedVertices < 0 ? !charge(1, vertices)
                                : !charge(0, std::max<qint64>(0, vertices - chargedVertices)))
            return;
        if (m_openBlock) {
            m_openBlock->vertices += vertexCount(item);
            m_openBlock->items.push_back(std::move(owned));
            return;
        }
        m_bounds.unite(item->boundingBox());
        if (m_newLayerSet.contains(layer))
            layer->addItem(owned.release());
        else
            m_pendingItems.emplace_back(layer, std::move(owned));
    }

    QPointF mapped(const QPointF &p) const { return {p.x() * m_unit, -p.y() * m_unit}; }

    void finishPolyline()
    {
        const size_t n = m_vertices.size();
        const Vertex &first = m_vertices.front();
        if (n == 2 && isStraight(first.bulge)) {
            const Vertex &second = m_vertices[1];
            placeItem(new LineItem(map(first.x, first.y), map(second.x, second.y), 0, 0, false, 0));
            return;
        }
        // Count before making anything: every bulged segment may add many points.
        qint64 count = 0;
        for (size_t i = 0; i < n; ++i) {
            const Vertex &v = m_vertices[i];
            const Vertex &w = m_vertices[i + 1 < n ? i + 1 : 0];
            count += isStraight(v.bulge) ? 1 : bulgePointCount({v.x, v.y}, {w.x, w.y}, v.bulge);
        }
        if (count > PatternItem::MaxPoints) {
            qWarning().noquote()
                << "Invalid item: polygon"
                << QStringLiteral("(%1 points, more than %2)").arg(count).arg(PatternItem::MaxPoints);
            return;
        }
        QList<Coordinate> vertices;
        vertices.reserve(int(count));
        for (size_t i = 0; i < n; ++i) {
            const Vertex &v = m_vertices[i];
            if (isStraight(v.bulge)) {
                vertices.append(map(v.x, v.y));
                continue;
            }
            // The last vertex bends towards the first, closed or not.
            const Vertex &w = m_vertices[i + 1 < n ? i + 1 : 0];
            for (const QPointF &p : bulgeArcPoints({v.x, v.y}, {w.x, w.y}, v.bulge))
                vertices.append(map(p.x(), p.y()));
        }
        for (const Coordinate &c : qAsConst(vertices)) {
            if (!std::isfinite(c.x) || !std::isfinite(c.y)) {
                qWarning().noquote() << "Invalid item: polygon (a value is not a finite number)";
                return;
            }
        }
        auto *polygon = new PolygonItem;
        polygon->setProperty(QStringLiteral("closed"), bool(m_polylineFlags & 1));
        polygon->setProperty(QStringLiteral("filled"), false);
        polygon->setVertices(vertices);
        placeItem(polygon);
    }

    Pattern *m_pattern;
    double m_unit;
    BoundingBox m_bounds;
    // Name to the first layer of that name, the pattern's own or a new one.
    QHash<QString, SolutionLayer *> m_layers;
    // Layers made by this import, owned until commit().
    std::vector<std::unique_ptr<SolutionLayer>> m_newLayers;
    QSet<const SolutionLayer *> m_newLayerSet;
    // Items for layers the pattern already had, in placement order.
    std::vector<std::pair<SolutionLayer *, std::unique_ptr<PatternItem>>> m_pendingItems;
    std::vector<Vertex> m_vertices;
    int m_polylineFlags = 0;
    std::vector<std::unique_ptr<DxfBlock>> m_blocks;
    std::unique_ptr<DxfBlock> m_openBlock;
    qint64 m_items = 0;
    qint64 m_vertexTotal = 0;
    bool m_refused = false;
    QString m_refusal;
};

// An input stream over bytes held elsewhere, so that dxflib reads the checked text in place.
class MemoryBuffer : public std::streambuf
{
public:
    MemoryBuffer(const char *data, size_t size)
    {
        char *p = const_cast<char *>(data);
        setg(p, p, p + size);
    }
};

} // namespace

QList<QPointF> bulgeArcPoints(const QPointF &start, const QPointF &end, double bulge)
{
    BulgeArc arc;
    if (!bulgeArc(start, end, bulge, &arc))
        return {start};
    QList<QPointF> points;
    points.reserve(arc.steps);
    points.append(start);
    for (int i = 1; i < arc.steps; ++i) {
        const double t = arc.startAngle + arc.sweep * i / arc.steps;
        points.append({arc.cx + arc.radius * std::cos(t), arc.cy + arc.radius * std::sin(t)});
    }
    return points;
}

bool importDxf(Pattern *pattern, const QString &path)
{
    pattern->setProperty(QStringLiteral("featureWidth"), 50);
    // Checked on the open descriptor: a FIFO or a link to a device is refused before a read.
    QByteArray data;
    QString error;
    if (!QFileInfo::exists(path))
        return false; // as dxflib does for a file it cannot open: no layers, no message
    if (!FileCheck::readWholeFile(path, MaxFileSize, &data, &error)) {
        qWarning().noquote() << QStringLiteral("DXF drawing refused: %1").arg(error);
        return false;
    }
    return importDxfData(pattern, std::move(data), path);
}

bool importDxfData(Pattern *pattern, QByteArray data, const QString &name)
{
    pattern->setProperty(QStringLiteral("featureWidth"), 50);
    DxfPreflight preflight;
    const bool accepted = preflight.check(data);
    data.clear();
    if (!accepted) {
        qWarning().noquote()
            << QStringLiteral("DXF drawing %1 refused: %2").arg(name, preflight.errorString());
        return false;
    }
    bool knownUnit = true;
    const double unit = DxfPreflight::micrometresPerUnit(preflight.insUnits(), &knownUnit);
    if (!knownUnit)
        qWarning().noquote()
            << QStringLiteral("DXF drawing %1: unknown drawing unit %2 ($INSUNITS); millimetres assumed")
                   .arg(name)
                   .arg(preflight.insUnits());

    DXFInterface adapter(pattern, unit);
    {
        MemoryBuffer buffer(preflight.normalized().data(), preflight.normalized().size());
        std::istream stream(&buffer);
        DL_Dxf dxf;
        dxf.in(stream, &adapter);
    }
    if (adapter.refused()) {
        qWarning().noquote() << QStringLiteral("DXF drawing %1 refused: %2").arg(name, adapter.refusal());
        return false;
    }
    adapter.commit();
    const QList<SolutionLayer *> layers = pattern->layers();
    for (SolutionLayer *layer : layers) {
        if (layer->items().isEmpty())
            pattern->removeLayer(layer);
    }
    return true;
}
