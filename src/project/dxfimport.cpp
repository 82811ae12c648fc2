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
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QSet>
#include <QTransform>

// dxflib stays inside this file.
#include <dxflib/dl_creationadapter.h>
#include <dxflib/dl_dxf.h>

#include <cmath>
#include <cstdlib>
#include <istream>
#include <map>
#include <memory>
#include <set>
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

// How deep block definitions may insert one another; a deeper chain is a loop in all but name.
constexpr int MaxBlockNesting = 64;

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

bool bulgeArc(const QPointF &start, const QPointF &end, double bulge, double micrometresPerUnit,
              BulgeArc *arc)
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
    // As many steps as keep each chord within the arc items' chord depth, each step between
    // 1e-10 and 100 drawing units of arc; an arc too tiny to step through gives its start point
    // alone.
    const double length = arc->radius * std::fabs(arc->sweep);
    if (!(length >= 1e-10))
        return false;
    double steps = 1;
    const double angleStep = 2 * std::acos(1 - ArcItem::ChordDepth / (arc->radius * micrometresPerUnit));
    if (angleStep > 0 && std::isfinite(angleStep))
        steps = std::ceil(std::fabs(arc->sweep) / angleStep);
    steps = std::min(std::max(steps, std::ceil(length / 100)), std::floor(length / 1e-10));
    arc->steps = !(steps >= 1) ? 1 : steps > MaxSegmentPoints ? MaxSegmentPoints : int(steps);
    return true;
}

int bulgePointCount(const QPointF &start, const QPointF &end, double bulge, double micrometresPerUnit)
{
    BulgeArc arc;
    return bulgeArc(start, end, bulge, micrometresPerUnit, &arc) ? arc.steps : 1;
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

// The plane an entity is drawn in (its object coordinate system), as a transform of pattern
// space from the entity's own plane to the plan view: the drawing seen from the top, as a CAD
// program shows it. Points, lines and 3-D polylines are written in world coordinates and need
// none; arcs, circles, 2-D polylines and inserts are written in their plane.
struct Ocs
{
    bool identity = true;
    QTransform transform;
};

// The arbitrary-axis algorithm for the extrusion direction N: the plane's
// x axis is Wy x N when N lies within 1/64 of the world z axis, else Wz x N; its y axis is
// N x Ax. A point (x, y, elevation) of the plane lies at x Ax + y Ay + elevation N. In pattern
// space, y flipped and in micrometres, that is the affine map below.
Ocs ocsOf(const DL_Extrusion *extrusion, double elevation, double micrometresPerUnit)
{
    const double *d = extrusion->getDirection();
    double nx = d[0], ny = d[1], nz = d[2];
    const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
    if (!(length > 0) || !std::isfinite(length))
        return {}; // no direction: dxflib's default, the world z axis
    nx /= length, ny /= length, nz /= length;
    if (nx == 0 && ny == 0 && nz > 0)
        return {};
    double ax, ay, az;
    if (std::fabs(nx) < 1.0 / 64 && std::fabs(ny) < 1.0 / 64)
        ax = nz, ay = 0, az = -nx;
    else
        ax = -ny, ay = nx, az = 0;
    const double aLength = std::sqrt(ax * ax + ay * ay + az * az);
    ax /= aLength, ay /= aLength, az /= aLength;
    double bx = ny * az - nz * ay, by = nz * ax - nx * az, bz = nx * ay - ny * ax;
    const double bLength = std::sqrt(bx * bx + by * by + bz * bz);
    bx /= bLength, by /= bLength;
    const double offset = elevation * micrometresPerUnit;
    Ocs ocs;
    ocs.identity = false;
    ocs.transform = QTransform(ax, -ay, -bx, by, offset * nx, -offset * ny);
    return ocs;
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

PatternItem *transformedItem(const PatternItem *item, const QTransform &t)
{
    if (auto *arc = qobject_cast<const ArcItem *>(item))
        return transformedArc(arc, t);
    return item->transformed(t);
}

qint64 vertexCount(const PatternItem *item)
{
    if (auto *polygon = qobject_cast<const PolygonItem *>(item))
        return polygon->vertices().size();
    return 0;
}

// An item of a block definition with the layer it was drawn on; layer "0" stands for the layer
// of whatever inserts the block.
struct BlockItem
{
    std::unique_ptr<PatternItem> item;
    QString layer;
};

// An insert met inside a block definition, placed once every block is known.
struct NestedInsert
{
    DL_InsertData data;
    QString layer;
    Ocs ocs;
};

struct DxfBlock
{
    enum State { Read, Resolving, Resolved };

    QString name;
    Coordinate base;
    // As read: items, and the nested inserts at the places they were met.
    std::vector<BlockItem> items;
    std::vector<std::pair<size_t, std::unique_ptr<NestedInsert>>> inserts;
    // Once resolved, items holds everything the block draws, nested inserts included.
    State state = Read;
    qint64 vertices = 0;
    // The entities of kinds the import does not read that the block draws, nested inserts
    // included once resolved, by type.
    std::map<std::string, qint64> skipped;
};

struct Vertex
{
    double x;
    double y;
    double bulge;
};

using TypeCounts = DxfPreflight::TypeCounts;

QString countList(const TypeCounts &counts)
{
    QStringList parts;
    for (const auto &entry : counts)
        parts << QStringLiteral("%1 %2").arg(QString::fromStdString(entry.first)).arg(entry.second);
    return parts.join(QStringLiteral(", "));
}

bool isSupportedEntity(const std::string &type)
{
    return type == "POINT" || type == "LINE" || type == "ARC" || type == "CIRCLE" || type == "LWPOLYLINE" ||
           type == "POLYLINE" || type == "INSERT";
}

// Entities that annotate a drawing or stand beside it (text, dimensions, tables, viewports,
// pictures, lights) rather than draw the part: left out of a pattern without loss.
bool isAnnotation(const std::string &type)
{
    static const std::set<std::string> annotation{"TEXT",        "MTEXT",         "ATTRIB",
                                                  "ATTDEF",      "RTEXT",         "ARCALIGNEDTEXT",
                                                  "DIMENSION",   "ARC_DIMENSION", "LARGE_RADIAL_DIMENSION",
                                                  "LEADER",      "MLEADER",       "MULTILEADER",
                                                  "TOLERANCE",   "ACAD_TABLE",    "VIEWPORT",
                                                  "IMAGE",       "WIPEOUT",       "OLEFRAME",
                                                  "OLE2FRAME",   "PDFUNDERLAY",   "DWFUNDERLAY",
                                                  "DGNUNDERLAY", "LIGHT",         "SUN"};
    return annotation.count(type) > 0;
}

using SkippedCounts = std::map<std::string, qint64>;

// count x copies added to a tally that stops at a quadrillion, far beyond any real drawing.
void addSkipped(SkippedCounts *counts, const std::string &type, qint64 count, qint64 copies = 1)
{
    constexpr qint64 Most = 1000000000000000;
    qint64 &tally = (*counts)[type];
    const double wanted = double(tally) + double(count) * double(copies);
    tally = wanted >= double(Most) ? Most : tally + count * copies;
}

// dxflib's callbacks, turned into layers and items of the pattern. Lives for one import; owns
// the items of block definitions.
class DXFInterface : public DL_CreationAdapter
{
public:
    // blockContents: the entities of each block definition by type, as the pre-flight check
    // counted them.
    DXFInterface(Pattern *pattern, double micrometresPerUnit, const QString &name,
                 const std::map<std::string, TypeCounts> &blockContents)
        : m_pattern(pattern)
        , m_unit(micrometresPerUnit)
        , m_name(name)
        , m_bounds(pattern->bounds())
        , m_blockContents(blockContents)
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
        if (m_refused || inPaperSpace())
            return;
        tally("POINT", placeItem(new PointItem(map(data.x, data.y), 0, false, 0), entityLayer()));
    }

    void addLine(const DL_LineData &data) override
    {
        if (m_refused || inPaperSpace())
            return;
        tally("LINE", placeItem(new LineItem(map(data.x1, data.y1), map(data.x2, data.y2), 0, 0, false, 0),
                                entityLayer()));
    }

    void addArc(const DL_ArcData &data) override
    {
        if (m_refused || inPaperSpace())
            return;
        // Counter-clockwise with y up is decreasing angles once y is flipped.
        auto *arc = new ArcItem(map(data.cx, data.cy), -data.angle1, -data.angle2, data.radius * m_unit, true,
                                0, 0, false, 0);
        tally("ARC", placeItem(inPlan(arc, ocsOf(getExtrusion(), data.cz, m_unit)), entityLayer()));
    }

    void addCircle(const DL_CircleData &data) override
    {
        if (m_refused || inPaperSpace())
            return;
        auto *circle =
            new ArcItem(map(data.cx, data.cy), 0, 360, data.radius * m_unit, false, 0, 0, false, 0);
        tally("CIRCLE", placeItem(inPlan(circle, ocsOf(getExtrusion(), data.cz, m_unit)), entityLayer()));
    }

    // Both polyline kinds: an LWPOLYLINE's vertices follow at once; an old-style POLYLINE's come
    // as VERTEX entities of their own, with their own attributes and extrusion, up to its
    // SEQEND. The header's layer, plane and paper-space flag hold for all of them.
    void addPolyline(const DL_PolylineData &data) override
    {
        m_vertices.clear();
        m_polylineFlags = data.flags;
        m_polylineEnded = nullptr;
        m_polylineLayer = entityLayer();
        m_skipVertices = m_refused || inPaperSpace();
        if (m_skipVertices)
            return;
        // Polygon meshes (16) and polyface meshes (64) are surfaces: their vertices are a grid
        // or a list of face corners, not a path.
        if (data.flags & (16 | 64)) {
            m_skipVertices = true;
            ++m_meshes;
            if (!m_openBlock)
                ++m_skipped[{QStringLiteral("POLYLINE"), QStringLiteral("mesh")}];
            return;
        }
        // A 3-D polyline (8) is written in world coordinates.
        m_polylineOcs =
            (data.flags & 8) ? Ocs() : ocsOf(getExtrusion(), getExtrusion()->getElevation(), m_unit);
    }

    void addVertex(const DL_VertexData &data) override
    {
        if (m_refused || m_skipVertices)
            return;
        m_vertices.push_back({data.x, data.y, data.bulge});
    }

    void endEntity() override
    {
        if (!m_vertices.empty() && !m_refused && !m_skipVertices) {
            const bool placed = finishPolyline();
            if (!m_openBlock) {
                // Counted as an LWPOLYLINE until a SEQEND shows it was an old-style POLYLINE.
                m_polylineEnded = &(placed ? m_imported : m_invalid);
                ++(*m_polylineEnded)["LWPOLYLINE"];
            }
        }
        m_vertices.clear();
        m_polylineFlags = 0;
        m_skipVertices = false;
    }

    // dxflib ends an old-style POLYLINE's entity at its SEQEND and then reports the SEQEND here,
    // at once; an LWPOLYLINE has none.
    void endSequence() override
    {
        if (m_polylineEnded) {
            TypeCounts &counts = *m_polylineEnded;
            if (--counts["LWPOLYLINE"] == 0)
                counts.erase("LWPOLYLINE");
            ++counts["POLYLINE"];
        }
        m_polylineEnded = nullptr;
    }

    void addBlock(const DL_BlockData &data) override
    {
        m_openBlock = std::make_unique<DxfBlock>();
        m_openBlock->name = fromDxfText(data.name);
        m_openBlock->base = map(data.bpx, data.bpy);
        // The counts stand for every definition of the name: the first one carries them.
        const auto contents = m_blockContents.find(data.name);
        if (contents != m_blockContents.end() && m_countedBlocks.insert(data.name).second) {
            for (const auto &entry : contents->second) {
                if (!isSupportedEntity(entry.first))
                    addSkipped(&m_openBlock->skipped, entry.first, entry.second);
            }
        }
    }

    void endBlock() override
    {
        if (m_openBlock)
            m_blocks.push_back(std::move(m_openBlock));
    }

    void addInsert(const DL_InsertData &data) override
    {
        m_polylineEnded = nullptr; // a SEQEND to come ends the insert's attributes
        if (m_refused || inPaperSpace())
            return;
        const QString name = fromDxfText(data.name);
        const double values[] = {data.ipx, data.ipy,   data.ipz,   data.sx,
                                 data.sy,  data.angle, data.colSp, data.rowSp};
        for (double v : values) {
            if (!std::isfinite(v) || !std::isfinite(v * m_unit)) {
                qWarning().noquote() << "Invalid item: insert of" << name
                                     << "(a value is not a finite number)";
                tally("INSERT", false);
                return;
            }
        }
        auto insert = std::make_unique<NestedInsert>(
            NestedInsert{data, entityLayer(), ocsOf(getExtrusion(), data.ipz, m_unit)});
        // Inside a definition the insert waits until every block is known: a block may insert
        // one defined after it, as programs that write blocks in alphabetical order do.
        if (m_openBlock) {
            m_openBlock->inserts.emplace_back(m_openBlock->items.size(), std::move(insert));
            return;
        }
        std::vector<BlockItem> copies;
        if (!expand(*insert, &copies, 0, &m_skippedByInserts) && m_refused)
            return;
        if (copies.empty()) {
            ++m_skipped[{QStringLiteral("INSERT"), QStringLiteral("block missing or empty")}];
            return;
        }
        bool placed = false;
        for (BlockItem &copy : copies) {
            const qint64 vertices = vertexCount(copy.item.get());
            placed = placeItem(copy.item.release(), copy.layer, vertices) || placed;
            if (m_refused)
                return;
        }
        tally("INSERT", placed);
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

    // The extent of what this import placed, in micrometres; empty when it placed nothing.
    const BoundingBox &importedBounds() const { return m_importedBounds; }
    qint64 placedItems() const { return m_placed; }

    // One line: what was imported and what was skipped, by entity type, given the entities of
    // the drawing's ENTITIES section by type (paper space apart), the number in paper space and
    // the entities of the block definitions by type.
    QString summary(const TypeCounts &seen, int paperSpace, const TypeCounts &inBlocks) const
    {
        QStringList skipped;
        const auto unsupported = [](const TypeCounts &counts) {
            TypeCounts result;
            for (const auto &entry : counts) {
                if (!isSupportedEntity(entry.first))
                    result.insert(entry);
            }
            return result;
        };
        const TypeCounts unsupportedSeen = unsupported(seen);
        if (!unsupportedSeen.empty())
            skipped << countList(unsupportedSeen) + QStringLiteral(" (not supported)");
        const TypeCounts unsupportedInBlocks = unsupported(inBlocks);
        if (!unsupportedInBlocks.empty())
            skipped << countList(unsupportedInBlocks) +
                           QStringLiteral(" in block definitions (not supported)");
        if (paperSpace > 0)
            skipped << QStringLiteral("%1 in paper space").arg(paperSpace);
        for (const auto &entry : m_skipped)
            skipped << QStringLiteral("%1 %2 (%3)")
                           .arg(entry.first.first)
                           .arg(entry.second)
                           .arg(entry.first.second);
        if (!m_invalid.empty())
            skipped << countList(m_invalid) + QStringLiteral(" (invalid)");
        const QString imported =
            m_imported.empty() ? QStringLiteral("nothing")
                               : QStringLiteral("%1 (%2 items)").arg(countList(m_imported)).arg(m_placed);
        return QStringLiteral("imported %1; skipped %2")
            .arg(imported,
                 skipped.isEmpty() ? QStringLiteral("nothing") : skipped.join(QStringLiteral(", ")));
    }

    int meshes() const { return m_meshes; }

    // The entities of kinds the import does not read that model space draws, by type: those
    // of the ENTITIES section (given by type, paper space apart) and those its inserts bring.
    SkippedCounts skippedInModelSpace(const TypeCounts &seen) const
    {
        SkippedCounts result = m_skippedByInserts;
        for (const auto &entry : seen) {
            if (!isSupportedEntity(entry.first))
                addSkipped(&result, entry.first, entry.second);
        }
        return result;
    }

private:
    Coordinate map(double x, double y) const { return {x * m_unit, -y * m_unit, 0}; }

    QString entityLayer() const { return fromDxfText(attributes.getLayer()); }

    // Model space is what the operator prints; a sheet's title block and frames are not.
    // Inside block definitions the flag means nothing.
    bool inPaperSpace() const { return !m_openBlock && attributes.isInPaperSpace(); }

    void tally(const char *type, bool placed)
    {
        if (!m_openBlock)
            ++(placed ? m_imported : m_invalid)[type];
    }

    PatternItem *inPlan(PatternItem *item, const Ocs &ocs) const
    {
        if (ocs.identity)
            return item;
        std::unique_ptr<PatternItem> inPlane(item);
        return transformedItem(inPlane.get(), ocs.transform);
    }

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

    // Takes ownership of the item and places it on the named layer, or in the open block
    // definition. Invalid items (missing, non-finite or out-of-range values) are dropped with the
    // pattern reader's message. An insert's copies come with the vertices already charged for
    // them. True when the item was kept.
    bool placeItem(PatternItem *item, const QString &layerName, qint64 chargedVertices = -1)
    {
        std::unique_ptr<PatternItem> owned(item);
        if (m_refused)
            return false;
        SolutionLayer *layer = layerNamed(layerName);
        if (!layer)
            return false;
        if (!item->isValid()) {
            const QString reason = item->invalidReason();
            if (reason.isEmpty())
                qDebug().noquote() << "Invalid item:" << item->name();
            else
                qWarning().noquote() << "Invalid item:" << item->name() << "(" + reason + ")";
            return false;
        }
        const qint64 vertices = vertexCount(item);
        if (chargedVertices < 0 ? !charge(1, vertices)
                                : !charge(0, std::max<qint64>(0, vertices - chargedVertices)))
            return false;
        if (m_openBlock) {
            m_openBlock->vertices += vertices;
            m_openBlock->items.push_back({std::move(owned), layerName});
            return true;
        }
        const BoundingBox box = item->boundingBox();
        m_bounds.unite(box);
        m_importedBounds.unite(box);
        ++m_placed;
        if (m_newLayerSet.contains(layer))
            layer->addItem(owned.release());
        else
            m_pendingItems.emplace_back(layer, std::move(owned));
        return true;
    }

    // Resolves the nested inserts of a block, once: afterwards its items are everything it
    // draws. False for a block that inserts itself, directly or not, or nests too deep; such a
    // block's nested inserts are skipped, with a warning, and its own items kept.
    bool resolve(DxfBlock *block, int depth)
    {
        if (block->state == DxfBlock::Resolved)
            return true;
        if (block->state == DxfBlock::Resolving || depth > MaxBlockNesting)
            return false;
        block->state = DxfBlock::Resolving;
        std::vector<BlockItem> read;
        read.swap(block->items);
        auto inserts = std::move(block->inserts);
        block->inserts.clear();
        size_t next = 0;
        const auto takeReadItems = [&](size_t upTo) {
            for (; next < upTo && next < read.size(); ++next)
                block->items.push_back(std::move(read[next]));
        };
        for (auto &entry : inserts) {
            takeReadItems(entry.first);
            if (!expand(*entry.second, &block->items, depth + 1, &block->skipped)) {
                if (m_refused)
                    break;
                qWarning().noquote() << QStringLiteral("DXF drawing %1: block \"%2\" inserts block \"%3\", "
                                                       "which inserts it back or nests deeper than %4 "
                                                       "levels; that insert is skipped")
                                            .arg(m_name, block->name, fromDxfText(entry.second->data.name))
                                            .arg(MaxBlockNesting);
            }
        }
        takeReadItems(read.size());
        block->vertices = 0;
        for (const BlockItem &item : block->items)
            block->vertices += vertexCount(item.item.get());
        block->state = DxfBlock::Resolved;
        return !m_refused;
    }

    // Appends the copies an insert makes of its blocks' items to out, each with its layer: the
    // item's own, or the insert's for items on layer "0", and adds what the copies leave out to
    // skipped. False when a block the insert names cannot be resolved, or the copies exceed the
    // import's budget (the drawing is refused).
    bool expand(const NestedInsert &insert, std::vector<BlockItem> *out, int depth, SkippedCounts *skipped)
    {
        const DL_InsertData &data = insert.data;
        const QString name = fromDxfText(data.name);
        // DXF's counts default to 1, and writers put 0 for a single copy.
        const int columns = std::max(1, data.cols);
        const int rows = std::max(1, data.rows);
        bool resolved = true;
        for (const auto &block : m_blocks) {
            if (block->name != name)
                continue;
            if (!resolve(block.get(), depth)) {
                resolved = false;
                continue;
            }
            const qint64 copies = qint64(columns) * qint64(rows);
            for (const auto &entry : block->skipped)
                addSkipped(skipped, entry.first, entry.second, copies);
            if (block->items.empty())
                continue;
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
                return false;
            }
            // DXF places a block point p at: insertion point + R(angle) * (scale * (p - base) +
            // array offset), the array offset (column, row spacing) lying in the insert's rotated
            // but unscaled frame, all in the insert's plane. In pattern space y is flipped, which
            // turns R(angle) into R(-angle) and the row offset downwards.
            for (int i = 0; i < rows; ++i) {
                for (int j = 0; j < columns; ++j) {
                    QTransform t;
                    t.translate(data.ipx * m_unit, -data.ipy * m_unit);
                    t.rotate(-data.angle);
                    t.translate(data.colSp * m_unit * j, -data.rowSp * m_unit * i);
                    t.scale(data.sx, data.sy);
                    t.translate(-block->base.x, -block->base.y);
                    if (!insert.ocs.identity)
                        t = t * insert.ocs.transform;
                    for (const BlockItem &item : block->items) {
                        std::unique_ptr<PatternItem> copy(transformedItem(item.item.get(), t));
                        // An arc that an uneven scale turns into a polygon brings vertices of its own.
                        const qint64 added = vertexCount(copy.get()) - vertexCount(item.item.get());
                        if (added > 0 && !charge(0, added))
                            return false;
                        const bool byInsert = item.layer == QLatin1String("0");
                        out->push_back({std::move(copy), byInsert ? insert.layer : item.layer});
                    }
                }
            }
        }
        return resolved;
    }

    QPointF mapped(const QPointF &p) const { return {p.x() * m_unit, -p.y() * m_unit}; }

    bool finishPolyline()
    {
        const size_t n = m_vertices.size();
        const bool closed = m_polylineFlags & 1;
        const Vertex &first = m_vertices.front();
        if (n == 2 && isStraight(first.bulge) && !(closed && !isStraight(m_vertices[1].bulge))) {
            const Vertex &second = m_vertices[1];
            auto *line = new LineItem(map(first.x, first.y), map(second.x, second.y), 0, 0, false, 0);
            return placeItem(inPlan(line, m_polylineOcs), m_polylineLayer);
        }
        // The last vertex's bulge bends the closing segment, which only a closed polyline has.
        const auto bulgeAt = [&](size_t i) { return i + 1 < n || closed ? m_vertices[i].bulge : 0.0; };
        // Count before making anything: every bulged segment may add many points.
        qint64 count = 0;
        for (size_t i = 0; i < n; ++i) {
            const Vertex &v = m_vertices[i];
            const Vertex &w = m_vertices[i + 1 < n ? i + 1 : 0];
            const double bulge = bulgeAt(i);
            count += isStraight(bulge) ? 1 : bulgePointCount({v.x, v.y}, {w.x, w.y}, bulge, m_unit);
        }
        if (count > PatternItem::MaxPoints) {
            qWarning().noquote()
                << "Invalid item: polygon"
                << QStringLiteral("(%1 points, more than %2)").arg(count).arg(PatternItem::MaxPoints);
            return false;
        }
        QList<Coordinate> vertices;
        vertices.reserve(int(count));
        for (size_t i = 0; i < n; ++i) {
            const Vertex &v = m_vertices[i];
            const double bulge = bulgeAt(i);
            if (isStraight(bulge)) {
                vertices.append(map(v.x, v.y));
                continue;
            }
            const Vertex &w = m_vertices[i + 1 < n ? i + 1 : 0];
            for (const QPointF &p : bulgeArcPoints({v.x, v.y}, {w.x, w.y}, bulge, m_unit))
                vertices.append(map(p.x(), p.y()));
        }
        if (!m_polylineOcs.identity) {
            for (Coordinate &c : vertices)
                c = Coordinate::mappedXY(c, m_polylineOcs.transform);
        }
        for (const Coordinate &c : qAsConst(vertices)) {
            if (!std::isfinite(c.x) || !std::isfinite(c.y)) {
                qWarning().noquote() << "Invalid item: polygon (a value is not a finite number)";
                return false;
            }
        }
        auto *polygon = new PolygonItem;
        polygon->setProperty(QStringLiteral("closed"), closed);
        polygon->setProperty(QStringLiteral("filled"), false);
        polygon->setVertices(vertices);
        return placeItem(polygon, m_polylineLayer);
    }

    Pattern *m_pattern;
    double m_unit;
    QString m_name;
    BoundingBox m_bounds;
    BoundingBox m_importedBounds;
    // Name to the first layer of that name, the pattern's own or a new one.
    QHash<QString, SolutionLayer *> m_layers;
    // Layers made by this import, owned until commit().
    std::vector<std::unique_ptr<SolutionLayer>> m_newLayers;
    QSet<const SolutionLayer *> m_newLayerSet;
    // Items for layers the pattern already had, in placement order.
    std::vector<std::pair<SolutionLayer *, std::unique_ptr<PatternItem>>> m_pendingItems;
    std::vector<Vertex> m_vertices;
    int m_polylineFlags = 0;
    TypeCounts *m_polylineEnded = nullptr;
    QString m_polylineLayer;
    Ocs m_polylineOcs;
    bool m_skipVertices = false;
    std::vector<std::unique_ptr<DxfBlock>> m_blocks;
    std::unique_ptr<DxfBlock> m_openBlock;
    qint64 m_items = 0;
    qint64 m_vertexTotal = 0;
    qint64 m_placed = 0;
    bool m_refused = false;
    QString m_refusal;
    // For the summary: model-space entities imported, and skipped by cause.
    TypeCounts m_imported;
    TypeCounts m_invalid;
    // By entity type and cause.
    std::map<std::pair<QString, QString>, int> m_skipped;
    int m_meshes = 0;
    const std::map<std::string, TypeCounts> &m_blockContents;
    std::set<std::string> m_countedBlocks;
    SkippedCounts m_skippedByInserts;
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

// A refusal or a loss the operator must see: a warning in the log and a line in the box the
// window shows after the load.
void report(Pattern *pattern, const QString &message)
{
    qWarning().noquote() << message;
    pattern->addLoadProblem(message);
}

// The log lines after an import: the counts by entity type (a warning when nothing could be
// imported, so that the operator sees why the drawing gave no pattern), the meshes skipped, and
// the unit assumed for a drawing that names none.
void reportImport(Pattern *pattern, const DXFInterface &adapter, const QString &name,
                  const DxfPreflight &preflight)
{
    const QString summary = adapter.summary(preflight.entityCounts(), preflight.paperSpaceEntities(),
                                            preflight.blockEntityCounts());
    if (adapter.placedItems() == 0)
        report(pattern, QStringLiteral("DXF drawing %1 holds nothing to import: %2").arg(name, summary));
    else
        qInfo().noquote() << QStringLiteral("DXF drawing %1: %2").arg(name, summary);
    const int insUnits = preflight.insUnits();
    if (adapter.meshes() > 0)
        report(pattern, QStringLiteral("DXF drawing %1: %2 polygon or polyface meshes skipped; they are "
                                       "surfaces, not paths")
                            .arg(name)
                            .arg(adapter.meshes()));
    // What model space draws that the pattern leaves out: geometry is a loss the operator must
    // see before printing; annotation goes with it in the list, but on its own it is no loss.
    QStringList lost, annotation;
    const QLocale english(QLocale::English);
    for (const auto &entry : adapter.skippedInModelSpace(preflight.entityCounts())) {
        const QString type = QString::fromStdString(entry.first);
        if (isAnnotation(entry.first))
            annotation
                << QStringLiteral("%1 %2 not imported: annotation").arg(english.toString(entry.second), type);
        else
            lost << QStringLiteral("%1 %2 not imported: not supported")
                        .arg(english.toString(entry.second), type);
    }
    if (!lost.isEmpty()) {
        for (const QString &line : qAsConst(lost)) {
            qWarning().noquote() << QStringLiteral("DXF drawing %1: %2").arg(name, line);
            pattern->addLoadProblem(line);
        }
        for (const QString &line : qAsConst(annotation))
            pattern->addLoadProblem(line);
    }
    const BoundingBox &box = adapter.importedBounds();
    if ((insUnits == 0 || insUnits == -1) && !box.isEmptyXY()) {
        qWarning().noquote() << QStringLiteral("DXF drawing %1 names no drawing unit ($INSUNITS %2): read as "
                                               "millimetres, it measures %3 x %4 mm")
                                    .arg(name, insUnits == 0 ? QStringLiteral("0") : QStringLiteral("absent"))
                                    .arg((box.max.x - box.min.x) / 1000, 0, 'g', 6)
                                    .arg((box.max.y - box.min.y) / 1000, 0, 'g', 6);
    }
}

} // namespace

QList<QPointF> bulgeArcPoints(const QPointF &start, const QPointF &end, double bulge,
                              double micrometresPerUnit)
{
    BulgeArc arc;
    if (!bulgeArc(start, end, bulge, micrometresPerUnit, &arc))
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
    QByteArray data;
    QString error;
    if (!QFileInfo::exists(path))
        return false; // as dxflib does for a file it cannot open: no layers, no message
    // Checked on the open descriptor: a FIFO or a link to a device is refused before a read.
    if (!FileCheck::readWholeFile(path, FileCheck::MaxDrawingBytes, &data, &error)) {
        report(pattern, QStringLiteral("DXF drawing refused: %1").arg(error));
        return false;
    }
    return importDxfData(pattern, std::move(data), path);
}

bool importDxfData(Pattern *pattern, QByteArray data, const QString &name)
{
    pattern->setProperty(QStringLiteral("featureWidth"), 50);
    // dxflib reads only the text form; a binary drawing would otherwise pass as empty.
    static const QByteArray binarySentinel("AutoCAD Binary DXF\r\n\x1a\0", 22);
    if (data.startsWith(binarySentinel)) {
        report(pattern, QStringLiteral("DXF drawing %1 refused: it is a binary DXF file, which cannot be "
                                       "read; save it from the CAD program as an ASCII DXF file")
                            .arg(name));
        return false;
    }
    DxfPreflight preflight;
    const bool accepted = preflight.check(data);
    data.clear();
    if (!accepted) {
        report(pattern, QStringLiteral("DXF drawing %1 refused: %2").arg(name, preflight.errorString()));
        return false;
    }
    bool knownUnit = true;
    const double unit = DxfPreflight::micrometresPerUnit(preflight.insUnits(), &knownUnit);
    if (!knownUnit)
        qWarning().noquote()
            << QStringLiteral("DXF drawing %1: unknown drawing unit %2 ($INSUNITS); millimetres assumed")
                   .arg(name)
                   .arg(preflight.insUnits());

    DXFInterface adapter(pattern, unit, name, preflight.blockContents());
    {
        MemoryBuffer buffer(preflight.normalized().data(), preflight.normalized().size());
        std::istream stream(&buffer);
        DL_Dxf dxf;
        dxf.in(stream, &adapter);
    }
    if (adapter.refused()) {
        report(pattern, QStringLiteral("DXF drawing %1 refused: %2").arg(name, adapter.refusal()));
        return false;
    }
    adapter.commit();
    const QList<SolutionLayer *> layers = pattern->layers();
    for (SolutionLayer *layer : layers) {
        if (layer->items().isEmpty())
            pattern->removeLayer(layer);
    }
    reportImport(pattern, adapter, name, preflight);
    return true;
}
