// DXF import: mapping of every entity kind, layers and colours, bulged polylines, block inserts
// (placement, arrays, limits), drawing units, and drawings that must be refused before dxflib
// reads them. Every drawing is written here by the test.

#include "arcitem.h"
#include "dxfimport.h"
#include "lineitem.h"
#include "pattern.h"
#include "pointitem.h"
#include "polygonitem.h"
#include "solutionlayer.h"
#include "testenvironment.h"

#include <QFile>
#include <QVector3D>
#include <QtTest>

#include <cmath>
#include <limits>
#include <memory>

namespace {

// Builds a DXF drawing group by group.
class Dxf
{
public:
    // The other overloads end here, so this one line fixes the form of a group: the code on one
    // line and its value on the next. Returning the object lets a whole entity be written as one
    // chain. A value that holds a line break would shift the pairs after it, so codes would be
    // read as values.
    Dxf &g(int code, const QString &value)
    {
        m_text += QString::number(code) + '\n' + value + '\n';
        return *this;
    }
    // Seventeen significant digits bring a double back unchanged, which the tests with bulges such
    // as 1.1102230246251565e-16 depend on. Whole numbers come out without a decimal point, so 10.0
    // is written as "10", the same text the int overload gives.
    Dxf &g(int code, double value) { return g(code, QString::number(value, 'g', 17)); }
    Dxf &g(int code, int value) { return g(code, QString::number(value)); }
    Dxf &g(int code, const char *value) { return g(code, QString::fromUtf8(value)); }

    // A negative insUnits leaves $INSUNITS out altogether, which is a different drawing from one
    // that states 0. The import's log tells the two apart as "absent" and "0".
    Dxf &header(int insUnits)
    {
        g(0, "SECTION").g(2, "HEADER").g(9, "$ACADVER").g(1, "AC1015");
        if (insUnits >= 0)
            g(9, "$INSUNITS").g(70, insUnits);
        return g(0, "ENDSEC");
    }
    // Opens both the section and the LAYER table inside it, so layer() entries can follow
    // directly. endTables() closes the two together.
    Dxf &beginTables() { return g(0, "SECTION").g(2, "TABLES").g(0, "TABLE").g(2, "LAYER"); }
    // The colour goes out as given, since its sign carries meaning in DXF: a negative number is a
    // layer that is switched off, with the colour in the absolute value. -3 is thus green and off.
    Dxf &layer(const char *name, int color, int flags = 0)
    {
        return g(0, "LAYER").g(2, name).g(70, flags).g(62, color).g(6, "CONTINUOUS");
    }
    Dxf &endTables() { return g(0, "ENDTAB").g(0, "ENDSEC"); }
    Dxf &beginBlocks() { return g(0, "SECTION").g(2, "BLOCKS"); }
    // (bx, by) is the block's base point, the point of the block that an INSERT puts at its own
    // insertion point. With the default of (0, 0) block coordinates are plain offsets from the
    // insertion point.
    Dxf &block(const char *name, double bx = 0, double by = 0)
    {
        return g(0, "BLOCK").g(8, "0").g(2, name).g(70, 0).g(10, bx).g(20, by).g(30, 0.0);
    }
    Dxf &endBlock() { return g(0, "ENDBLK").g(8, "0"); }
    Dxf &beginEntities() { return g(0, "ENDSEC").g(0, "SECTION").g(2, "ENTITIES"); }
    // Opens the section without closing an earlier one. After blocks the caller has to write
    // ENDSEC first, while header() and endTables() have already closed theirs.
    Dxf &entities() { return g(0, "SECTION").g(2, "ENTITIES"); }
    Dxf &end() { return g(0, "ENDSEC").g(0, "EOF"); }

    Dxf &line(const char *layer, double x1, double y1, double x2, double y2)
    {
        return g(0, "LINE").g(8, layer).g(10, x1).g(20, y1).g(30, 0.0).g(11, x2).g(21, y2).g(31, 0.0);
    }
    Dxf &point(const char *layer, double x, double y) { return g(0, "POINT").g(8, layer).g(10, x).g(20, y); }
    // The angles are in degrees and the arc runs counter-clockwise from a1 to a2, so swapping them
    // draws the rest of the circle instead.
    Dxf &arc(const char *layer, double cx, double cy, double r, double a1, double a2)
    {
        return g(0, "ARC").g(8, layer).g(10, cx).g(20, cy).g(40, r).g(50, a1).g(51, a2);
    }
    Dxf &circle(const char *layer, double cx, double cy, double r)
    {
        return g(0, "CIRCLE").g(8, layer).g(10, cx).g(20, cy).g(40, r);
    }
    // Vertices as (x, y, bulge) triples.
    Dxf &lwpolyline(const char *layer, const QVector<QVector<double>> &vertices, int flags = 0)
    {
        // The declared count comes from the vector itself, so a drawing made here is consistent.
        // Tests that need a wrong count write group 90 by hand.
        g(0, "LWPOLYLINE").g(8, layer).g(90, vertices.size()).g(70, flags);
        for (const auto &v : vertices) {
            g(10, v[0]).g(20, v[1]);
            // A bulge belongs to the vertex before it and bends the segment that starts there, so
            // group 42 has to follow that vertex's 10 and 20. Vertices may have two values; the
            // size is tested first so that v[2] is not read from those.
            if (v.size() > 2 && v[2] != 0)
                g(42, v[2]);
        }
        return *this;
    }
    // The scales, angle, counts and spacings are written even at their defaults, so a plain insert
    // still states one column and one row. Counts of 0 are passed through as they are, which
    // insertEdgeCases uses.
    Dxf &insert(const char *layer, const char *block, double x, double y, double sx = 1, double sy = 1,
                double angle = 0, int cols = 1, int rows = 1, double colSpacing = 0, double rowSpacing = 0)
    {
        return g(0, "INSERT")
            .g(8, layer)
            .g(2, block)
            .g(10, x)
            .g(20, y)
            .g(41, sx)
            .g(42, sy)
            .g(50, angle)
            .g(70, cols)
            .g(71, rows)
            .g(44, colSpacing)
            .g(45, rowSpacing);
    }

    QByteArray bytes() const { return m_text.toUtf8(); }

private:
    QString m_text;
};

// Starts a drawing with its header section finished, so the caller goes on with tables, blocks or
// entities. The default leaves the drawing unit unstated, and coordinates are then read as
// millimetres.
Dxf drawing(int insUnits = -1)
{
    Dxf d;
    d.header(insUnits);
    return d;
}

// The file is flushed and closed when the local QFile goes out of scope, so the importer opens a
// finished file. Truncate matters because data rows reuse the same name: without it, the tail of a
// longer drawing could remain behind a shorter one.
QString writeFile(const QString &name, const QByteArray &bytes)
{
    const QString path = TestEnvironment::instance()->filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
    return path;
}

// The pattern is returned whether or not the import succeeded. A test that cares passes ok; the
// others fail later on the item counts. Each call overwrites the same drawing.dxf.
std::unique_ptr<Pattern> import(const Dxf &dxf, bool *ok = nullptr)
{
    auto pattern = std::make_unique<Pattern>();
    const bool result = importDxf(pattern.get(), writeFile(QStringLiteral("drawing.dxf"), dxf.bytes()));
    if (ok)
        *ok = result;
    return pattern;
}

// The order is layer by layer, then by item within a layer. Tests that index the result put their
// entities on one layer, so that the index follows the order in the drawing.
QList<PatternItem *> allItems(const Pattern &pattern)
{
    QList<PatternItem *> items;
    for (SolutionLayer *layer : pattern.layers())
        items += layer->items();
    return items;
}

// The tolerance applies to x and y separately and z is ignored. A NaN coordinate compares false
// and so counts as not near, which makes a broken result fail instead of passing.
bool near(const Coordinate &a, const Coordinate &b, double tolerance = 1e-6)
{
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance;
}

QString text(const Coordinate &c)
{
    return QStringLiteral("(%1, %2)").arg(c.x, 0, 'g', 12).arg(c.y, 0, 'g', 12);
}

// How far (micrometres) arc items let a chord lie inside the arc.
constexpr double ChordDepth = 0.4363323129985824;

// The fewest equal steps whose chords stay within the chord depth of an arc.
int chordSteps(double radiusUm, double sweep)
{
    int n = 1;
    // The left side is how far the middle of a chord lies from its arc when the sweep is cut into
    // n steps. For a half circle of radius 5000 it first fits at n = 119. The factor just above 1
    // keeps rounding from adding a step when a chord meets the limit exactly.
    while (radiusUm * (1 - std::cos(std::fabs(sweep) / (2 * n))) > ChordDepth * (1 + 1e-12))
        ++n;
    return n;
}

// The DXF reference's rule for a bulged segment from p to q: the included angle is 4 atan(b),
// the arc runs counter-clockwise for a positive bulge, and its middle lies b * chord / 2 to the
// right of the chord. Points along the true arc, p first, q last.
QVector<QPointF> bulgeCurve(const QPointF &p, const QPointF &q, double b, int samples = 2000)
{
    // The angle keeps the sign of the bulge: 1 gives pi and -1 gives -pi. Start and end must
    // differ and b must not be 0, since the chord length and sin(theta / 2) are divisors below.
    const double theta = 4 * std::atan(b);
    const QPointF d = q - p;
    const double chord = std::hypot(d.x(), d.y());
    // Unit vector to the right of the direction of travel. For p = (0, 0), q = (10, 0) and b = 1
    // it is (0, -1), so the arc's middle is (5, -5), the radius 5 and the centre (5, 0).
    const QPointF right(d.y() / chord, -d.x() / chord);
    const QPointF middle = (p + q) / 2 + right * (b * chord / 2);
    const double r = std::fabs(chord / (2 * std::sin(theta / 2)));
    // The centre lies one radius from the arc's middle, back across the chord for a bulge up to 1.
    // The sign picks the direction: with b = -1 in the same example the middle is (5, 5) and the
    // centre is again (5, 0).
    const QPointF centre = middle - right * ((b > 0 ? 1 : -1) * r);
    const double a1 = std::atan2(p.y() - centre.y(), p.x() - centre.x());
    QVector<QPointF> points;
    for (int i = 0; i <= samples; ++i) {
        // Because theta is signed, one formula walks counter-clockwise for a positive bulge and
        // clockwise for a negative one, in both cases from p to q.
        const double t = a1 + theta * i / samples;
        points << centre + QPointF(r * std::cos(t), r * std::sin(t));
    }
    return points;
}

// The DXF reference's arbitrary-axis algorithm: the x and y axes of the plane whose normal is n.
void arbitraryAxes(const QVector3D &normal, QVector3D *ax, QVector3D *ay)
{
    const QVector3D n = normal.normalized();
    // Near the vertical a cross product with the z axis would be close to zero and give no stable
    // direction, so the y axis is used there. For the normal (0, 0, -1) this gives x axis (-1, 0,
    // 0) and y axis (0, 1, 0): x is reversed and y is kept.
    if (std::fabs(n.x()) < 1.0 / 64 && std::fabs(n.y()) < 1.0 / 64)
        *ax = QVector3D::crossProduct(QVector3D(0, 1, 0), n).normalized();
    else
        *ax = QVector3D::crossProduct(QVector3D(0, 0, 1), n).normalized();
    *ay = QVector3D::crossProduct(n, *ax).normalized();
}

// A drawing point in a plane: x Ax + y Ay + z N, seen from the top and mapped as the import
// maps world points (millimetres to micrometres, y flipped).
QPointF planPoint(const QVector3D &normal, double x, double y, double z)
{
    QVector3D ax, ay;
    arbitraryAxes(normal, &ax, &ay);
    const QVector3D n = normal.normalized();
    // The z term shifts a point along the normal, which shows from the top only when the plane is
    // tilted. For the normal (0, 0.6, 0.8) the point (3, 4, 5) has world y = 4 * -0.8 + 5 * 0.6 =
    // -0.2, so it maps to (-3000, 200).
    const double wx = x * ax.x() + y * ay.x() + z * n.x();
    const double wy = x * ax.y() + y * ay.y() + z * n.y();
    return {wx * 1000, -wy * 1000};
}

// The path an item prints, as the import made it: what the independent checks measure.
QVector<QPointF> tracedPath(const PatternItem *item)
{
    // The kinds are told apart by class, so that lines, points and polygons are measured on their
    // stored coordinates. The last branch, used for arcs and circles, takes the item's own
    // tessellation.
    QVector<QPointF> path;
    const auto add = [&](const Coordinate &c) { path << QPointF(c.x, c.y); };
    if (auto *line = qobject_cast<const LineItem *>(item)) {
        add(line->start());
        add(line->end());
    } else if (auto *point = qobject_cast<const PointItem *>(item)) {
        add(point->position());
    } else if (auto *polygon = qobject_cast<const PolygonItem *>(item)) {
        for (const Coordinate &c : polygon->vertices())
            add(c);
        // A closed polygon stores its first vertex once, so it is added again here. Without it the
        // closing edge would be missing from the traced length.
        if (polygon->isClosed() && !polygon->vertices().isEmpty())
            add(polygon->vertices().first());
    } else {
        for (const Coordinate &c : item->points(50))
            add(c);
    }
    return path;
}

// A path with no point or a single one has length 0, so point items add nothing to a traced total.
double pathLength(const QVector<QPointF> &path)
{
    double length = 0;
    for (int i = 1; i < path.size(); ++i)
        length += QLineF(path[i - 1], path[i]).length();
    return length;
}

// Extent of points already in pattern space, or of drawing points mapped into it.
QRectF extentOf(const QVector<QPointF> &points)
{
    // The limits start inverted, so the first point replaces all four. An empty list leaves them
    // inverted, which is why the caller compares extents only when there are items.
    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
    for (const QPointF &p : points) {
        minX = std::min(minX, p.x()), maxX = std::max(maxX, p.x());
        minY = std::min(minY, p.y()), maxY = std::max(maxY, p.y());
    }
    return QRectF(QPointF(minX, minY), QPointF(maxX, maxY));
}

// Uses the fixed factor for millimetres, so it suits drawings in millimetres and those without a
// unit. (30, 20) becomes (30000, -20000); the flip swaps top and bottom, so extents have to be
// taken after mapping.
QVector<QPointF> mm(const QVector<QPointF> &drawingPoints)
{
    QVector<QPointF> mapped;
    for (const QPointF &p : drawingPoints)
        mapped << QPointF(p.x() * 1000, -p.y() * 1000);
    return mapped;
}

} // namespace

// Each test writes a drawing to disk, imports it into a Pattern and checks the resulting layers
// and items, often together with the captured log. Functions ending in _data supply the rows for
// the test of the same name. Expected geometry is worked out from the drawing's numbers by the
// helpers above, so a mistake in the importer's mapping is not repeated in the expectation.
class TestDxfImport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { LogCapture::install(); }
    // Qt Test calls this before each test function and again for each data row, so a log match
    // cannot come from an earlier drawing.
    void init() { LogCapture::clear(); }

    void entitiesMapToItems()
    {
        Dxf d = drawing();
        d.entities()
            .line("A", 1, 2, 3, 4)
            .point("A", 5, 6)
            .arc("A", 0, 0, 2, 0, 90)
            .circle("A", 1, 1, 1)
            .end();
        auto pattern = std::make_unique<Pattern>();
        // Set to something other than 50 beforehand, so that the check after the import shows the
        // import itself sets the value.
        pattern->setProperty(QStringLiteral("featureWidth"), 80);
        QVERIFY(importDxf(pattern.get(), writeFile(QStringLiteral("entities.dxf"), d.bytes())));
        QCOMPARE(pattern->featureWidth(), 50.0);
        QCOMPARE(pattern->layers().size(), 1);
        const QList<PatternItem *> items = allItems(*pattern);
        QCOMPARE(items.size(), 4);

        auto *line = qobject_cast<LineItem *>(items[0]);
        QVERIFY(line);
        // The basic mapping: millimetres times 1000, with y negated because the pattern's y axis
        // points the other way. (1, 2) in the drawing becomes (1000, -2000).
        QCOMPARE(line->start(), Coordinate(1000, -2000, 0));
        QCOMPARE(line->end(), Coordinate(3000, -4000, 0));

        auto *point = qobject_cast<PointItem *>(items[1]);
        QVERIFY(point);
        QCOMPARE(point->position(), Coordinate(5000, -6000, 0));

        auto *arc = qobject_cast<ArcItem *>(items[2]);
        QVERIFY(arc);
        QCOMPARE(arc->radius(), 2000.0);
        QCOMPARE(arc->startAngle(), 0.0);
        // Flipping y negates the angles, so 0 to 90 degrees becomes 0 to -90. The direction flag
        // is checked along with them, because the same two angles could also describe the other
        // three quarters of the circle.
        QCOMPARE(arc->endAngle(), -90.0);
        QVERIFY(arc->isCounterclockwise());
        // The angles and the flag are only a description; the points show which way the item
        // really runs. They must start at the drawing's start angle and end at its end angle.
        const QList<Coordinate> points = arc->points(50);
        QVERIFY(near(points.first(), Coordinate(2000, 0)));
        QVERIFY(near(points.last(), Coordinate(0, -2000)));
        for (const Coordinate &p : points)
            QVERIFY(p.y <= 1e-6); // the quarter below the x axis, as the drawing shows it flipped

        // A full circle comes in as an arc item from 0 to 360 degrees, without the
        // counter-clockwise flag that a drawn arc carries.
        auto *circle = qobject_cast<ArcItem *>(items[3]);
        QVERIFY(circle);
        QCOMPARE(circle->center(), Coordinate(1000, -1000, 0));
        QCOMPARE(circle->startAngle(), 0.0);
        QCOMPARE(circle->endAngle(), 360.0);
        QCOMPARE(circle->radius(), 1000.0);
        QVERIFY(!circle->isCounterclockwise());

        // The arc's swept quarter and the circle both lie in x >= 0, y <= 0.
        QCOMPARE(pattern->bounds().min.x, 0.0);
        // The largest x and the smallest y come from the point at (5000, -6000). The zeros on the
        // other sides depend on the arc counting only its swept quarter: the full circle of radius
        // 2000 would reach x = -2000 and y = 2000.
        QCOMPARE(pattern->bounds().max.x, 5000.0);
        QCOMPARE(pattern->bounds().min.y, -6000.0);
        QCOMPARE(pattern->bounds().max.y, 0.0);
    }

    void polylines()
    {
        Dxf d = drawing();
        d.entities()
            .lwpolyline("P", {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 1)
            .lwpolyline("P", {{0, 0}, {5, 5}})
            // CAD programs write this bulge for straight segments.
            .lwpolyline("P", {{0, 0, 1.1102230246251565e-16}, {5, 0}})
            .lwpolyline("P", {{0, 0, -1.1102230246251565e-16}, {5, 0, 1e-20}, {5, 5}})
            .lwpolyline("P", {{0, 0, 1}, {10, 0}, {20, 0}});
        // An old-style POLYLINE with VERTEX entities and SEQEND.
        d.g(0, "POLYLINE").g(8, "P").g(66, 1).g(70, 0);
        // The old form has no vertex count. The vertices are separate entities that belong to the
        // polyline until SEQEND, so the importer has to collect them before it can make one item.
        for (const auto &v : QVector<QPointF>{{0, 0}, {1, 0}, {1, 1}})
            d.g(0, "VERTEX").g(8, "P").g(10, v.x()).g(20, v.y());
        d.g(0, "SEQEND").end();

        auto pattern = import(d);
        const QList<PatternItem *> items = allItems(*pattern);
        QCOMPARE(items.size(), 6);

        // The closing edge is carried by the closed flag and not by a repeated vertex, so the
        // square has four vertices, not five.
        auto *square = qobject_cast<PolygonItem *>(items[0]);
        QVERIFY(square);
        QCOMPARE(square->vertices().size(), 4);
        QVERIFY(square->isClosed());
        QVERIFY(!square->isFilled());
        QCOMPARE(square->vertices()[2], Coordinate(10000, -10000, 0));

        // An open polyline of two vertices with a straight segment becomes a line item; a polygon
        // is made from three vertices on. The bulge of about 1e-16 in the next polyline must not
        // change that.
        QVERIFY(qobject_cast<LineItem *>(items[1]));
        auto *straight = qobject_cast<LineItem *>(items[2]);
        QVERIFY(straight);
        QCOMPARE(straight->end(), Coordinate(5000, 0, 0));

        // Near-zero bulges are straight: every vertex kept, nothing added.
        auto *corner = qobject_cast<PolygonItem *>(items[3]);
        QVERIFY(corner);
        QCOMPARE(corner->vertices(), (QList<Coordinate>{Coordinate(0, 0, 0), Coordinate(5000, 0, 0),
                                                        Coordinate(5000, -5000, 0)}));
        QVERIFY(!corner->isClosed());

        // A half circle of radius 5 mm in as many steps as the chord depth asks, then the two
        // straight vertices.
        const int steps = chordSteps(5000, M_PI);
        auto *bulged = qobject_cast<PolygonItem *>(items[4]);
        QVERIFY(bulged);
        // The arc gives its start and its inner points but not its end, which comes from the next
        // vertex. With 119 steps that makes 119 + 2 = 121 vertices, and index 119 is the drawn
        // vertex (10, 0).
        QCOMPARE(bulged->vertices().size(), steps + 2);
        QCOMPARE(bulged->vertices().first(), Coordinate(0, 0, 0));
        QCOMPARE(bulged->vertices()[steps], Coordinate(10000, 0, 0));
        // Counter-clockwise in the drawing runs below the chord there, above it once flipped.
        QVERIFY(bulged->vertices()[steps / 2].y > 4990);

        auto *old = qobject_cast<PolygonItem *>(items[5]);
        QVERIFY(old);
        QCOMPARE(old->vertices().size(), 3);
    }

    // Bulged segments are tessellated to the arc items' chord depth: the fewest steps that keep
    // every chord within it, unless a step would exceed 100 drawing units of arc.
    void bulgeArcPoints_data()
    {
        // The radius is in drawing units and the expected count is worked out from it in
        // micrometres. A radius of 0 or less marks rows where no circle is checked, just the count
        // and the first point.
        QTest::addColumn<QPointF>("start");
        QTest::addColumn<QPointF>("end");
        QTest::addColumn<double>("bulge");
        QTest::addColumn<double>("unit"); // micrometres per drawing unit
        QTest::addColumn<int>("count");   // 0: the chord depth decides
        QTest::addColumn<double>("radius");

        QTest::newRow("half circle ccw") << QPointF(0, 0) << QPointF(10, 0) << 1.0 << 1000.0 << 0 << 5.0;
        QTest::newRow("half circle cw") << QPointF(0, 0) << QPointF(10, 0) << -1.0 << 1000.0 << 0 << 5.0;
        // A bulge of tan(pi / 8) sweeps 4 * pi / 8, a quarter turn. The chord is sqrt(2) long, so
        // the radius comes to sqrt(2) / 2 / sin(pi / 4) = 1.
        QTest::newRow("quarter") << QPointF(0, 0) << QPointF(1, 1) << std::tan(M_PI / 8) << 1000.0 << 0
                                 << std::sqrt(2.0) / 2 / std::sin(M_PI / 4);
        // 65 um of chord error with 49 steps on this one.
        QTest::newRow("large arc") << QPointF(0, 0) << QPointF(400, 0) << 1.0 << 1000.0 << 0 << 200.0;
        // The same numbers as the first row in a larger unit. The radius is 127000 micrometres
        // instead of 5000, so the same depth takes 600 steps instead of 119: the count has to
        // depend on the unit.
        QTest::newRow("inches") << QPointF(0, 0) << QPointF(10, 0) << 1.0 << 25400.0 << 0 << 5.0;
        QTest::newRow("long chord") << QPointF(0, 0) << QPointF(10000, 0) << 1.0 << 1000.0 << 0 << 5000.0;
        // In metres the chord depth would ask for 100 x as many steps: 100 units of arc at most.
        QTest::newRow("long chord, microns")
            << QPointF(0, 0) << QPointF(100000, 0) << 1.0 << 1.0 << 1571 << 50000.0;
        // The radius is 0.05 micrometres, so even one chord across the half circle stays within
        // the depth. The count is 1 and the result holds the start point alone.
        QTest::newRow("tiny arc") << QPointF(0, 0) << QPointF(0.0001, 0) << 1.0 << 1000.0 << 0 << 0.00005;
        QTest::newRow("straight, CAD epsilon")
            << QPointF(0, 0) << QPointF(10, 0) << 1.1102230246251565e-16 << 1000.0 << 1 << 0.0;
        QTest::newRow("straight, negative epsilon")
            << QPointF(0, 0) << QPointF(10, 0) << -1.1102230246251565e-16 << 1000.0 << 1 << 0.0;
        QTest::newRow("straight, 1e-20") << QPointF(0, 0) << QPointF(10, 0) << 1e-20 << 1000.0 << 1 << 0.0;
        // With equal ends the chord has no length and so no direction or radius. One point is
        // expected, whatever the bulge says.
        QTest::newRow("coincident ends") << QPointF(3, 3) << QPointF(3, 3) << 1.0 << 1000.0 << 1 << 0.0;
        // Nearly a full turn on a tiny chord: a huge radius, so the count is bounded.
        QTest::newRow("huge bulge") << QPointF(0, 0) << QPointF(1, 0) << 1e12 << 1000.0 << 100000 << -1.0;
    }

    void bulgeArcPoints()
    {
        QFETCH(QPointF, start);
        QFETCH(QPointF, end);
        QFETCH(double, bulge);
        QFETCH(double, unit);
        QFETCH(int, count);
        QFETCH(double, radius);

        // The leading :: is needed because this test method has the same name and would hide the
        // importer's function.
        const QList<QPointF> points = ::bulgeArcPoints(start, end, bulge, unit);
        const double sweep = 4 * std::atan(bulge);
        // Rows with a count state it outright. In the row in microns the arc is pi * 50000, about
        // 157080 units, long; at most 100 units per step makes 1571 steps, where the chord depth
        // alone would be content with 376.
        QCOMPARE(points.size(), count > 0 ? count : chordSteps(radius * unit, sweep));
        QCOMPARE(points.first(), start);
        // Straight, coincident and huge-bulge rows end here. What follows divides by segment
        // lengths and needs an arc of known radius.
        if (radius <= 0)
            return;
        // Every point on the circle through start and end, and the arc bends to the side the
        // bulge's sign gives (positive: counter-clockwise, right of the chord from start to end).
        const QPointF chord = end - start;
        const QPointF mid = (start + end) / 2;
        double side = 0;
        for (const QPointF &p : points) {
            const QPointF rel = p - mid;
            // The cross product is negative for a point to the right of the chord. For the chord
            // (10, 0) with middle (5, 0), the arc point (5, -5) gives 10 * -5 = -50, the side a
            // positive bulge must take.
            side += chord.x() * rel.y() - chord.y() * rel.x();
        }
        // A single point is the start itself, which lies on the chord and gives a sum of zero, so
        // the side cannot be judged for it.
        QVERIFY(points.size() == 1 || (bulge > 0 ? side < 0 : side > 0));
        // The chords, the last one to the end point, stay within the chord depth (micrometres).
        const QVector<QPointF> arc = bulgeCurve(start, end, bulge);
        QList<QPointF> path = points;
        // The function leaves the end point to the next segment. It is added here so that the last
        // chord is measured too.
        path << end;
        double worst = 0;
        // Measured from the true arc to the chords: for each sample the distance to the nearest
        // segment, then the worst of those. The chord ends lie on the arc, so a check of the
        // tessellated points alone would show no error at all.
        for (const QPointF &a : arc) {
            double nearest = 1e300;
            for (int i = 1; i < path.size(); ++i) {
                const QPointF d = path[i] - path[i - 1];
                // Position of the sample's projection along the segment, 0 at its start and 1 at
                // its end. Clamping keeps the nearest point on the segment and not on its
                // extension.
                const double t =
                    std::clamp(QPointF::dotProduct(a - path[i - 1], d) / QPointF::dotProduct(d, d), 0.0, 1.0);
                nearest = std::min(nearest, QLineF(a, path[i - 1] + d * t).length());
            }
            worst = std::max(worst, nearest);
        }
        QVERIFY2(worst * unit <= ChordDepth * 1.001 || count > 0, qPrintable(QString::number(worst * unit)));
    }

    // Drawings as other programs write them, one per way the import used to go wrong. Each row
    // gives what an independent reading of the DXF rules expects: the item kinds, the traced
    // length and the extent (micrometres, y flipped), the layers, and a log line.
    void drawingsFromOtherPrograms_data()
    {
        // The log column is a regular expression, hence the escaped brackets and dollar sign in
        // the rows. The layers are compared in sorted order, the kinds in the order of the items.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QStringList>("kinds");
        QTest::addColumn<double>("length");
        QTest::addColumn<QRectF>("extent");
        QTest::addColumn<QStringList>("layers");
        QTest::addColumn<QString>("log");

        const QVector3D down(0, 0, -1);
        {
            // AutoCAD writes mirrored arcs, and many CAM programs every arc, in a plane whose
            // normal points down: seen from the top, x runs the other way. Inserts too.
            Dxf d = drawing(4);
            // The block itself is drawn in the normal way. The normal stands on the INSERT that
            // places it, so the line from (0, 0) to (5, 0) must run from x = -100 to x = -105 in
            // the plan view.
            d.beginBlocks().block("TAB").line("0", 0, 0, 5, 0).endBlock().g(0, "ENDSEC");
            d.entities();
            d.g(0, "INSERT").g(8, "CUT").g(2, "TAB").g(10, 100.0).g(20, 20.0).g(30, 0.0);
            d.g(210, 0.0).g(220, 0.0).g(230, -1.0);
            // Handles (group 5) and subclass markers (group 100) are written as AutoCAD does, and
            // the normal stands between the centre and the angles. The import must take the values
            // by group code without relying on their order.
            d.g(0, "ARC").g(5, "2A").g(100, "AcDbEntity").g(8, "CUT").g(100, "AcDbCircle");
            d.g(10, 650.8).g(20, 10.0).g(30, 0.0).g(40, 5.0).g(210, 0.0).g(220, 0.0).g(230, -1.0);
            d.g(100, "AcDbArc").g(50, 0.0).g(51, 90.0);
            d.g(0, "CIRCLE").g(5, "2B").g(100, "AcDbEntity").g(8, "CUT").g(100, "AcDbCircle");
            d.g(10, 20.0).g(20, 5.0).g(30, 0.0).g(40, 2.0).g(210, 0.0).g(220, 0.0).g(230, -1.0);
            d.g(0, "LWPOLYLINE").g(5, "2C").g(100, "AcDbEntity").g(8, "CUT").g(100, "AcDbPolyline");
            // The bulge follows the second vertex, so the segment from (10, 0) to (10, 5) is the
            // curved one and the first stays straight.
            d.g(90, 3).g(70, 0).g(43, 0.0).g(10, 0.0).g(20, 0.0).g(10, 10.0).g(20, 0.0).g(42, 0.5);
            d.g(10, 10.0).g(20, 5.0).g(210, 0.0).g(220, 0.0).g(230, -1.0);
            d.end();
            QVector<QPointF> all;
            double length = 0;
            QVector<QPointF> arc;
            for (int i = 0; i <= 1000; ++i) {
                const double t = M_PI / 2 * i / 1000;
                // The curve is sampled in the entity's own plane and then mapped point by point.
                // The expected length and extent therefore do not depend on how the importer turns
                // the centre, angles and direction.
                arc << planPoint(down, 650.8 + 5 * std::cos(t), 10 + 5 * std::sin(t), 0);
            }
            length += pathLength(arc);
            all += arc;
            QVector<QPointF> circle;
            for (int i = 0; i <= 4000; ++i) {
                const double t = 2 * M_PI * i / 4000;
                circle << planPoint(down, 20 + 2 * std::cos(t), 5 + 2 * std::sin(t), 0);
            }
            length += pathLength(circle);
            all += circle;
            QVector<QPointF> polyline{planPoint(down, 0, 0, 0)};
            for (const QPointF &p : bulgeCurve({10, 0}, {10, 5}, 0.5))
                polyline << planPoint(down, p.x(), p.y(), 0);
            length += pathLength(polyline);
            all += polyline;
            const QVector<QPointF> tab{planPoint(down, 100, 20, 0), planPoint(down, 105, 20, 0)};
            length += pathLength(tab);
            all += tab;
            // Items follow the order of the entities, the insert's line first, and a circle counts
            // as the kind "arc". The summary in the log is sorted by entity name instead, and
            // names the INSERT, not the line it produced.
            QTest::newRow("AutoCAD, plane facing down")
                << d.bytes() << true << QStringList{"line", "arc", "arc", "polygon"} << length
                << extentOf(all) << QStringList{"CUT"}
                << "imported ARC 1, CIRCLE 1, INSERT 1, LWPOLYLINE 1 \\(4 items\\); skipped nothing";
        }
        {
            // A circle in a tilted plane, lifted off it, projects to an ellipse.
            const QVector3D tilted(0, 0.6, 0.8);
            // Seen from the top the circle of radius 10 keeps its width but shrinks to 0.8 of its
            // height, about the mapped centre (-3000, 200). The expected extent is thus x from
            // -13000 to 7000 and y from -7800 to 8200. An arc item cannot hold that shape, so a
            // polygon is expected.
            Dxf d = drawing(4);
            d.entities().g(0, "CIRCLE").g(8, "0").g(10, 3.0).g(20, 4.0).g(30, 5.0).g(40, 10.0);
            d.g(210, 0.0).g(220, 0.6).g(230, 0.8).end();
            QVector<QPointF> ellipse;
            for (int i = 0; i <= 20000; ++i) {
                const double t = 2 * M_PI * i / 20000;
                ellipse << planPoint(tilted, 3 + 10 * std::cos(t), 4 + 10 * std::sin(t), 5);
            }
            QTest::newRow("tilted plane")
                << d.bytes() << true << QStringList{"polygon"} << pathLength(ellipse) << extentOf(ellipse)
                << QStringList{"0"} << "imported CIRCLE 1";
        }
        {
            // LibreCAD writes blocks in alphabetical order: A inserts B, B inserts C, each
            // defined after the block that uses it.
            Dxf d = drawing(4);
            d.beginBlocks();
            const auto block = [&](const char *name, const char *handle) {
                d.g(0, "BLOCK").g(5, handle).g(100, "AcDbEntity").g(8, "0").g(100, "AcDbBlockBegin");
                d.g(2, name).g(70, 0).g(10, 0.0).g(20, 0.0).g(30, 0.0).g(3, name).g(1, "");
            };
            const auto endBlock = [&] {
                d.g(0, "ENDBLK").g(100, "AcDbEntity").g(8, "0").g(100, "AcDbBlockEnd");
            };
            // Empty model and paper space blocks are part of such files. They must neither give
            // items nor appear in the log's summary.
            block("*Model_Space", "20");
            endBlock();
            block("*Paper_Space", "1C");
            endBlock();
            block("A", "30");
            d.line("0", 0, 0, 1, 0).insert("0", "B", 10, 0);
            endBlock();
            block("B", "31");
            d.line("0", 0, 0, 0, 1).insert("0", "C", 0, 10);
            endBlock();
            block("C", "32");
            d.line("0", 0, 0, 2, 0);
            endBlock();
            d.g(0, "ENDSEC");
            // A puts a line at (100, 100), B one at (110, 100) and C one from (110, 110) to (112,
            // 110). The lengths 1 + 1 + 2 make 4000 micrometres. The block lines are on layer 0,
            // so through all three levels they end up on PARTS, the layer of this outermost
            // insert.
            d.entities().insert("PARTS", "A", 100, 100).end();
            QTest::newRow("LibreCAD, blocks in alphabetical order")
                << d.bytes() << true << QStringList{"line", "line", "line"} << 4000.0
                << extentOf(mm({{100, 100}, {112, 110}})) << QStringList{"PARTS"}
                << "imported INSERT 1 \\(3 items\\)";
        }
        {
            // An AutoCAD sheet: the part in model space, the frame, title and viewport on paper.
            Dxf d = drawing(4);
            d.beginBlocks().block("TITLE").line("0", 0, 0, 180, 0).endBlock().g(0, "ENDSEC");
            // The part is in model space and has 30 + 20 = 50 mm of line, which is the whole
            // expected length.
            d.entities().line("PART", 0, 0, 30, 0).line("PART", 30, 0, 30, 20);
            for (const QLineF &edge : {QLineF(0, 0, 420, 0), QLineF(420, 0, 420, 297),
                                       QLineF(420, 297, 0, 297), QLineF(0, 297, 0, 0)}) {
                // Group 67 with the value 1 marks an entity as paper space. The four edges, the
                // text, the viewport and the insert make the seven entities the log must name as
                // skipped; the insert must not bring in its block either.
                d.g(0, "LINE").g(100, "AcDbEntity").g(67, 1).g(8, "FRAME").g(100, "AcDbLine");
                d.g(10, edge.x1()).g(20, edge.y1()).g(30, 0.0).g(11, edge.x2()).g(21, edge.y2()).g(31, 0.0);
            }
            d.g(0, "TEXT").g(100, "AcDbEntity").g(67, 1).g(8, "FRAME").g(10, 300.0).g(20, 10.0).g(40, 5.0);
            d.g(1, "Sheet 1");
            d.g(0, "VIEWPORT").g(100, "AcDbEntity").g(67, 1).g(8, "0").g(10, 210.0).g(20, 148.0).g(40, 297.0);
            d.g(41, 420.0).g(68, 1).g(69, 1);
            d.g(0, "INSERT")
                .g(100, "AcDbEntity")
                .g(67, 1)
                .g(8, "FRAME")
                .g(2, "TITLE")
                .g(10, 240.0)
                .g(20, 0.0);
            d.end();
            QTest::newRow("AutoCAD, title block in paper space")
                << d.bytes() << true << QStringList{"line", "line"} << 50000.0
                << extentOf(mm({{0, 0}, {30, 20}})) << QStringList{"PART"}
                << "imported LINE 2 \\(2 items\\); skipped 7 in paper space";
        }
        {
            // A bulge on the last vertex of an open polyline bends nothing: there is no closing
            // segment. Closed, it bends the closing one.
            Dxf d = drawing(4);
            d.entities().lwpolyline("P", {{0, 0}, {1000, 0}, {1000, 640, 1}});
            // The same open shape in the old form, with the opposite sign on the last bulge. Both
            // must trace the plain two-segment path, which is why its length is counted twice in
            // the expected total.
            d.g(0, "POLYLINE").g(8, "P").g(66, 1).g(10, 0.0).g(20, 0.0).g(30, 0.0).g(70, 0);
            for (const QVector<double> &v :
                 QVector<QVector<double>>{{0, 0, 0}, {1000, 0, 0}, {1000, 640, -1}}) {
                d.g(0, "VERTEX").g(8, "P").g(10, v[0]).g(20, v[1]).g(30, 0.0);
                if (v[2] != 0)
                    d.g(42, v[2]);
            }
            d.g(0, "SEQEND").g(8, "P");
            d.lwpolyline("Q", {{0, 0}, {1000, 0}, {1000, 640, 1}}, 1);
            d.end();
            const QVector<QPointF> open = mm({{0, 0}, {1000, 0}, {1000, 640}});
            QVector<QPointF> closed = mm({{0, 0}, {1000, 0}});
            // The curve starts at the last vertex and ends at the first, so it supplies both the
            // third corner and the closing segment.
            closed += mm(bulgeCurve({1000, 640}, {0, 0}, 1));
            QTest::newRow("open polylines, bulged last vertex")
                << d.bytes() << true << QStringList{"polygon", "polygon", "polygon"}
                << 2 * pathLength(open) + pathLength(closed) << extentOf(open + closed)
                << QStringList{"P", "Q"} << "imported LWPOLYLINE 2, POLYLINE 1";
        }
        {
            // A polyface mesh (four corners, one face) and a 2 x 2 polygon mesh beside a line.
            Dxf d = drawing(4);
            d.entities();
            // Flag 64 marks a polyface mesh. Its records are VERTEX entities like those of a drawn
            // polyline, so without a look at the flag the mesh would come in as an outline.
            d.g(0, "POLYLINE")
                .g(8, "MESH")
                .g(66, 1)
                .g(10, 0.0)
                .g(20, 0.0)
                .g(30, 0.0)
                .g(70, 64)
                .g(71, 4)
                .g(72, 1);
            for (const QPointF &p : {QPointF(0, 0), QPointF(10, 0), QPointF(10, 10), QPointF(0, 10)})
                d.g(0, "VERTEX").g(8, "MESH").g(10, p.x()).g(20, p.y()).g(30, 0.0).g(70, 192);
            // A face record and not a corner: the flag is 128 without 64, and groups 71 to 74 name
            // the corners by number, counted from 1. Its coordinates are just filler.
            d.g(0, "VERTEX").g(8, "MESH").g(10, 0.0).g(20, 0.0).g(30, 0.0).g(70, 128);
            d.g(71, 1).g(72, 2).g(73, 3).g(74, 4);
            d.g(0, "SEQEND").g(8, "MESH");
            // Flag 16 marks a polygon mesh, here with 2 x 2 points. Nothing may come from either
            // mesh, so the 3-4-5 line accounts for the full 5000 micrometres.
            d.g(0, "POLYLINE")
                .g(8, "MESH")
                .g(66, 1)
                .g(10, 0.0)
                .g(20, 0.0)
                .g(30, 0.0)
                .g(70, 16)
                .g(71, 2)
                .g(72, 2);
            for (const QPointF &p : {QPointF(0, 0), QPointF(0, 5), QPointF(5, 0), QPointF(5, 5)})
                d.g(0, "VERTEX").g(8, "MESH").g(10, p.x()).g(20, p.y()).g(30, 1.0).g(70, 64);
            d.g(0, "SEQEND").g(8, "MESH");
            d.line("L", 0, 0, 3, 4).end();
            QTest::newRow("meshes") << d.bytes() << true << QStringList{"line"} << 5000.0
                                    << extentOf(mm({{0, 0}, {3, 4}})) << QStringList{"L"}
                                    << "2 polygon or polyface meshes skipped";
        }
        {
            // AutoCAD's binary DXF: the sentinel, then group codes as 16-bit numbers.
            QByteArray binary("AutoCAD Binary DXF\r\n\x1a\0", 22);
            // The low byte comes first. The sentinel above was given its length of 22 because it
            // ends in a NUL, which would be lost if the length were taken from the string.
            const auto code = [&](quint16 c) { binary.append(char(c & 0xff)).append(char(c >> 8)); };
            const auto text = [&](quint16 c, const char *t) { code(c), binary.append(t).append('\0'); };
            // Copies the eight bytes of the double as they lie in memory, so the file gets the
            // byte order of the machine that runs the test.
            const auto real = [&](quint16 c, double v) {
                code(c);
                binary.append(reinterpret_cast<const char *>(&v), sizeof v);
            };
            text(0, "SECTION"), text(2, "ENTITIES"), text(0, "LINE"), text(8, "0");
            real(10, 0), real(20, 0), real(30, 0), real(11, 1), real(21, 1), real(31, 0);
            text(0, "ENDSEC"), text(0, "EOF");
            // A refused drawing leaves no items or layers, so the length and extent here are
            // placeholders that the test does not compare.
            QTest::newRow("binary") << binary << false << QStringList{} << 0.0 << QRectF() << QStringList{}
                                    << "refused: it is a binary DXF file";
        }
        {
            Dxf d = drawing(4);
            d.entities().line("0", 0, 0, 1, 0);
            d.g(0, "TEXT").g(8, "0").g(10, 0.0).g(20, 0.0).g(40, 2.5).g(1, "Part 7");
            d.g(0, "MTEXT").g(8, "0").g(10, 0.0).g(20, 5.0).g(40, 2.5).g(1, "Notes");
            // The counts are true to what follows: four knots and two control points for degree 1.
            // The spline has to get past the check of declared counts to be reported as
            // unsupported, or the whole drawing would be refused.
            d.g(0, "SPLINE").g(8, "0").g(70, 8).g(71, 1).g(72, 4).g(73, 2).g(74, 0);
            d.g(40, 0.0).g(40, 0.0).g(40, 1.0).g(40, 1.0);
            d.g(10, 0.0).g(20, 0.0).g(30, 0.0).g(10, 1.0).g(20, 1.0).g(30, 0.0);
            d.g(0, "ELLIPSE").g(8, "0").g(10, 0.0).g(20, 0.0).g(30, 0.0).g(11, 5.0).g(21, 0.0).g(31, 0.0);
            d.g(40, 0.5).g(41, 0.0).g(42, 6.283185307179586);
            d.g(0, "HATCH")
                .g(8, "0")
                .g(10, 0.0)
                .g(20, 0.0)
                .g(30, 0.0)
                .g(2, "SOLID")
                .g(70, 1)
                .g(71, 0)
                .g(91, 0);
            d.g(75, 0).g(76, 1).g(98, 0);
            d.g(0, "DIMENSION").g(8, "0").g(2, "*D1").g(10, 0.0).g(20, 0.0).g(11, 0.5).g(21, 1.0).g(70, 1);
            d.g(13, 0.0).g(23, 0.0).g(14, 1.0).g(24, 0.0);
            d.g(0, "3DSOLID").g(8, "0").g(70, 1);
            d.end();
            // One line is imported and seven other kinds are named in sorted order. The $ at the
            // end of the pattern makes the test fail if the summary says more than this.
            QTest::newRow("unsupported entities") << d.bytes() << true << QStringList{"line"} << 1000.0
                                                  << extentOf(mm({{0, 0}, {1, 0}})) << QStringList{"0"}
                                                  << "imported LINE 1 \\(1 items\\); skipped 3DSOLID 1, "
                                                     "DIMENSION 1, ELLIPSE 1, HATCH 1, MTEXT 1, "
                                                     "SPLINE 1, TEXT 1 \\(not supported\\)$";
        }
        {
            // Entities in a block keep their layers; only those on layer 0 take the insert's.
            // The block's label is text, which the summary names.
            Dxf d = drawing(4);
            d.beginBlocks()
                .block("PART")
                .line("RED", 0, 0, 1, 0)
                .line("BLUE", 0, 1, 1, 1)
                .line("0", 0, 2, 1, 2);
            d.g(0, "TEXT").g(8, "0").g(10, 0.0).g(20, 3.0).g(40, 1.0).g(1, "P1");
            d.endBlock().g(0, "ENDSEC");
            d.entities().insert("I", "PART", 0, 0).end();
            // RED and BLUE keep their own layers and the line on layer 0 moves to I. Layer 0 is
            // then empty and must not be among the names. The text is reported apart from the
            // drawing's own entities because it stands in a block definition.
            QTest::newRow("block layers")
                << d.bytes() << true << QStringList{"line", "line", "line"} << 3000.0
                << extentOf(mm({{0, 0}, {1, 2}})) << QStringList{"BLUE", "I", "RED"}
                << "imported INSERT 1 \\(3 items\\); skipped TEXT 1 in block definitions \\(not "
                   "supported\\)$";
        }
        // -1 leaves the variable out and 0 states that there is no unit. Both are read as
        // millimetres: 2 * (47 + 95) = 284 mm of outline, and the log gives the size so that a
        // drawing meant in inches can be noticed.
        for (int units : {-1, 0}) {
            // A 4 x 8 ft sheet drawn in inches without saying so.
            Dxf d = drawing(units);
            d.entities().lwpolyline("SHEET", {{0, 0}, {47, 0}, {47, 95}, {0, 95}}, 1).end();
            QTest::newRow(units < 0 ? "no units" : "units 0")
                << d.bytes() << true << QStringList{"polygon"} << 284000.0 << extentOf(mm({{0, 0}, {47, 95}}))
                << QStringList{"SHEET"}
                << QStringLiteral(
                       "names no drawing unit \\(\\$INSUNITS %1\\): read as millimetres, it measures "
                       "47 x 95 mm")
                       .arg(units < 0 ? "absent" : "0");
        }
    }

    void drawingsFromOtherPrograms()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, ok);
        QFETCH(QStringList, kinds);
        QFETCH(double, length);
        QFETCH(QRectF, extent);
        QFETCH(QStringList, layers);
        QFETCH(QString, log);

        auto pattern = std::make_unique<Pattern>();
        QCOMPARE(importDxf(pattern.get(), writeFile(QStringLiteral("fixture.dxf"), bytes)), ok);
        QStringList names;
        for (SolutionLayer *layer : pattern->layers())
            names << layer->name();
        // Sorted because the rows list layer names alphabetically. The order of layers in the
        // pattern is checked by other tests.
        names.sort();
        QCOMPARE(names, layers);
        const QList<PatternItem *> items = allItems(*pattern);
        QStringList itemKinds;
        double traced = 0;
        QVector<QPointF> points;
        for (const PatternItem *item : items) {
            itemKinds << item->name();
            const QVector<QPointF> path = tracedPath(item);
            // Lengths are added over the whole drawing, so two errors could cancel out. The kinds
            // and the extent are compared as well for that reason.
            traced += pathLength(path);
            points += path;
        }
        QCOMPARE(itemKinds, kinds);
        if (!items.isEmpty()) {
            // Tessellations run on chords, within half a micrometre of the true curves.
            QVERIFY2(std::fabs(traced - length) <= 1e-4 * length + 1,
                     qPrintable(QStringLiteral("traced %1 um, expected %2 um")
                                    .arg(traced, 0, 'f', 3)
                                    .arg(length, 0, 'f', 3)));
            const QRectF box = extentOf(points);
            // Hides the helper of the same name for coordinates; this one compares single numbers,
            // with room for the difference between chords and true curves.
            const auto near = [](double a, double b) { return std::fabs(a - b) <= 0.5; };
            QVERIFY2(near(box.left(), extent.left()) && near(box.right(), extent.right()) &&
                         near(box.top(), extent.top()) && near(box.bottom(), extent.bottom()),
                     qPrintable(QStringLiteral("extent (%1, %2)-(%3, %4), expected (%5, %6)-(%7, %8)")
                                    .arg(box.left(), 0, 'f', 3)
                                    .arg(box.top(), 0, 'f', 3)
                                    .arg(box.right(), 0, 'f', 3)
                                    .arg(box.bottom(), 0, 'f', 3)
                                    .arg(extent.left(), 0, 'f', 3)
                                    .arg(extent.top(), 0, 'f', 3)
                                    .arg(extent.right(), 0, 'f', 3)
                                    .arg(extent.bottom(), 0, 'f', 3)));
        }
        QVERIFY2(LogCapture::containsMatch(QRegularExpression(log)),
                 qPrintable(LogCapture::messages().join('\n')));
    }

    void layersAndColours()
    {
        Dxf d = drawing();
        // The numbers cover the cases of the colour index: a plain colour, 0, a negative one for a
        // layer that is off, and two outside the table. The smallest int has no positive
        // counterpart, so taking its absolute value as an int would overflow.
        d.beginTables()
            .layer("red", 1)
            .layer("none", 0)
            .layer("off", -3)
            .layer("minimum", std::numeric_limits<int>::min())
            .layer("outside", 300)
            .layer("unused", 2)
            .endTables();
        d.g(0, "LAYER"); // a stray entry after the table: dxflib ignores it without a name
        d.entities();
        // Each of these layers gets a point, since layers without items are removed and their
        // colours could not be checked.
        for (const char *name : {"red", "none", "off", "minimum", "outside"})
            d.point(name, 0, 0);
        d.point("undeclared", 1, 1);
        d.g(0, "LAYER").g(2, "rgb").g(62, 5).g(420, 0x123456); // a layer with a 24-bit colour
        d.end();

        auto pattern = import(d);
        QStringList names;
        for (SolutionLayer *layer : pattern->layers())
            names << layer->name();
        // "unused" and "rgb" hold no item and are removed.
        QCOMPARE(names, (QStringList{"red", "none", "off", "minimum", "outside", "undeclared"}));
        QCOMPARE(pattern->layer("red")->color(), QColor::fromRgbF(1, 0, 0, 1));
        QVERIFY(pattern->layer("red")->isEnabled());
        QCOMPARE(pattern->layer("none")->color(), QColor(Qt::transparent));
        // The colour of -3 is that of 3, green. The sign is dropped for the colour and kept as the
        // layer's disabled state, which the next check confirms.
        QCOMPARE(pattern->layer("off")->color(), QColor::fromRgbF(0, 1, 0, 1));
        QVERIFY(!pattern->layer("off")->isEnabled());
        // An index outside the table gives an invalid QColor, not a neighbouring entry and not the
        // white of an undeclared layer. The layer and its item are still imported.
        QVERIFY(!pattern->layer("minimum")->color().isValid());
        QVERIFY(!pattern->layer("outside")->color().isValid());
        QCOMPARE(pattern->layer("undeclared")->color(), QColor(Qt::white));
    }

    // Every table entry makes a layer; entities go to the first of their name, and the
    // pattern's own layers come first.
    void duplicateLayerNames()
    {
        Dxf d = drawing();
        // The two entries named "dup" differ in colour, red and yellow, so the colour of the
        // surviving layer shows which of them received the point.
        d.beginTables().layer("dup", 1).layer("dup", 2).layer("mine", 3).endTables();
        d.entities().point("dup", 0, 0).point("mine", 1, 1).end();
        Pattern pattern;
        auto *own = new SolutionLayer;
        own->setName(QStringLiteral("mine"));
        pattern.addLayer(own);
        QVERIFY(importDxf(&pattern, writeFile(QStringLiteral("duplicates.dxf"), d.bytes())));
        // Four layers existed for a moment: the pattern's own and three from the table. The second
        // "dup" and the table's "mine" received nothing and are gone.
        QCOMPARE(pattern.layers().size(), 2);
        // Compares pointers, so it shows that the layer added before the import is still there and
        // was not replaced by one of the same name.
        QCOMPARE(pattern.layers()[0], own);
        QCOMPARE(own->items().size(), 1);
        QCOMPARE(pattern.layers()[1]->name(), QStringLiteral("dup"));
        QCOMPARE(pattern.layers()[1]->color(), QColor::fromRgbF(1, 0, 0, 1));
        QCOMPARE(pattern.layers()[1]->items().size(), 1);
    }

    void layerColour24()
    {
        Dxf d = drawing();
        // Both colours are given: 5 is the index and group 420 the 24-bit value, red in the high
        // byte. The 24-bit value must win, which gives 0x12, 0x34 and 0x56.
        d.beginTables().g(0, "LAYER").g(2, "L").g(70, 0).g(62, 5).g(420, 0x123456).endTables();
        d.entities().point("L", 0, 0).end();
        auto pattern = import(d);
        QCOMPARE(pattern->layer("L")->color(), QColor(0x12, 0x34, 0x56, 255));
    }

    void drawingUnits_data()
    {
        // The second column holds the micrometres per drawing unit. Codes that name no unit and
        // codes that are not known fall back to 1000, as for millimetres.
        QTest::addColumn<int>("insUnits");
        QTest::addColumn<double>("micrometres");
        QTest::newRow("absent") << -1 << 1000.0;
        QTest::newRow("unitless") << 0 << 1000.0;
        QTest::newRow("inches") << 1 << 25400.0;
        QTest::newRow("millimetres") << 4 << 1000.0;
        QTest::newRow("centimetres") << 5 << 10000.0;
        QTest::newRow("metres") << 6 << 1e6;
        QTest::newRow("microns") << 13 << 1.0;
        QTest::newRow("unknown") << 99 << 1000.0;
    }

    void drawingUnits()
    {
        QFETCH(int, insUnits);
        QFETCH(double, micrometres);
        Dxf d = drawing(insUnits);
        d.entities().line("0", 1, 2, 3, 4).circle("0", 0, 0, 2).end();
        auto pattern = import(d);
        const QList<PatternItem *> items = allItems(*pattern);
        QCOMPARE(items.size(), 2);
        auto *line = qobject_cast<LineItem *>(items[0]);
        QCOMPARE(line->start(), Coordinate(micrometres, -2 * micrometres, 0));
        QCOMPARE(line->end(), Coordinate(3 * micrometres, -4 * micrometres, 0));
        QCOMPARE(qobject_cast<ArcItem *>(items[1])->radius(), 2 * micrometres);
        // The feature width is the same in every unit: it is set in micrometres and not scaled
        // with the drawing.
        QCOMPARE(pattern->featureWidth(), 50.0);
        // Checked in both directions: code 99 must give the warning, and the other rows, the
        // unitless ones included, must not.
        QCOMPARE(LogCapture::containsMatch(QRegularExpression("unknown drawing unit")), insUnits == 99);
    }

    void insertArray()
    {
        Dxf d = drawing();
        d.beginBlocks().block("B").line("0", 0, 0, 1, 0).point("0", 0, 1).endBlock().g(0, "ENDSEC");
        // Two columns 10 apart and three rows 20 apart make six copies, with two items in each: 12
        // in all.
        d.entities().insert("I", "B", 0, 0, 1, 1, 0, 2, 3, 10, 20).end();
        auto pattern = import(d);
        // Layer "0" only held block items: removed.
        QCOMPARE(pattern->layers().size(), 1);
        QCOMPARE(pattern->layers()[0]->name(), QStringLiteral("I"));
        const QList<PatternItem *> items = allItems(*pattern);
        QCOMPARE(items.size(), 12);
        int k = 0;
        for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < 2; ++column) {
                // The order is rows outside, columns inside, then the block's items. Rows go up in
                // the drawing and so down in y here: row 2, column 1 has the offset (10000,
                // -40000).
                const Coordinate offset(10000.0 * column, -20000.0 * row, 0);
                auto *line = qobject_cast<LineItem *>(items[k++]);
                QVERIFY(line);
                QCOMPARE(line->start(), Coordinate(0, 0, 0) + offset);
                QCOMPARE(line->end(), Coordinate(1000, 0, 0) + offset);
                auto *point = qobject_cast<PointItem *>(items[k++]);
                QVERIFY(point);
                QCOMPARE(point->position(), Coordinate(0, -1000, 0) + offset);
            }
        }
    }

    // A block point p lands at insertion + R(angle) * (scale * (p - base) + array offset), the
    // offset in the insert's rotated, unscaled frame.
    void insertPlacement_data()
    {
        QTest::addColumn<double>("scaleX");
        QTest::addColumn<double>("scaleY");
        QTest::addColumn<double>("angle");
        QTest::newRow("plain") << 1.0 << 1.0 << 0.0;
        QTest::newRow("scaled") << 2.0 << 3.0 << 0.0;
        QTest::newRow("rotated") << 1.0 << 1.0 << 90.0;
        QTest::newRow("scaled and rotated") << 2.0 << 0.5 << 30.0;
        QTest::newRow("mirrored") << -1.0 << 1.0 << 45.0;
    }

    void insertPlacement()
    {
        QFETCH(double, scaleX);
        QFETCH(double, scaleY);
        QFETCH(double, angle);
        // The base point is away from the origin and p and q have no symmetry, so leaving out the
        // base or swapping scale and rotation shows up as a wrong position.
        const QPointF base(1, 1), p(2, 1.5), q(3, -1), insertion(10, 5);
        const double columnSpacing = 5, rowSpacing = 7;

        Dxf d = drawing();
        d.beginBlocks()
            .block("B", base.x(), base.y())
            .line("0", p.x(), p.y(), q.x(), q.y())
            .endBlock()
            .g(0, "ENDSEC");
        d.entities().insert("I", "B", insertion.x(), insertion.y(), scaleX, scaleY, angle, 2, 2,
                            columnSpacing, rowSpacing);
        d.end();
        auto pattern = import(d);
        const QList<PatternItem *> items = allItems(*pattern);
        QCOMPARE(items.size(), 4);

        const double a = angle * M_PI / 180;
        // The spacing is added after scaling and before rotation. In the row "rotated", p = (2,
        // 1.5) is (1, 0.5) from the base; in row 1, column 1 that becomes (6, 7.5). Turned by 90
        // degrees it lands at (10 - 7.5, 5 + 6) = (2.5, 11), so at (2500, -11000). In the mirrored
        // row the columns still advance in the positive direction.
        const auto place = [&](const QPointF &v, int row, int column) {
            const double x = scaleX * (v.x() - base.x()) + column * columnSpacing;
            const double y = scaleY * (v.y() - base.y()) + row * rowSpacing;
            const double wx = insertion.x() + x * std::cos(a) - y * std::sin(a);
            const double wy = insertion.y() + x * std::sin(a) + y * std::cos(a);
            return Coordinate(wx * 1000, -wy * 1000, 0);
        };
        int k = 0;
        for (int row = 0; row < 2; ++row) {
            for (int column = 0; column < 2; ++column) {
                auto *line = qobject_cast<LineItem *>(items[k++]);
                QVERIFY(line);
                QVERIFY2(near(line->start(), place(p, row, column), 1e-6),
                         qPrintable(text(line->start()) + " != " + text(place(p, row, column))));
                QVERIFY2(near(line->end(), place(q, row, column), 1e-6),
                         qPrintable(text(line->end()) + " != " + text(place(q, row, column))));
            }
        }
    }

    // Arcs stay arcs under rotation, uniform scale and mirror, and follow the drawing: their
    // tessellation is the block arc's tessellation placed by the insert.
    void insertedArcs_data()
    {
        // A circle stays a circle when both scales have the same size, whatever their signs. In
        // the last row they differ, the result is part of an ellipse, and a polygon has to take
        // the arc's place.
        QTest::addColumn<double>("scaleX");
        QTest::addColumn<double>("scaleY");
        QTest::addColumn<double>("angle");
        QTest::addColumn<bool>("staysArc");
        QTest::newRow("rotated") << 1.0 << 1.0 << 30.0 << true;
        QTest::newRow("uniform scale") << 2.0 << 2.0 << 0.0 << true;
        QTest::newRow("mirrored x") << -1.0 << 1.0 << 0.0 << true;
        QTest::newRow("mirrored y, rotated") << 1.5 << -1.5 << 60.0 << true;
        QTest::newRow("turned half") << -1.0 << -1.0 << 0.0 << true;
        QTest::newRow("non-uniform") << 2.0 << 1.0 << 20.0 << false;
    }

    void insertedArcs()
    {
        QFETCH(double, scaleX);
        QFETCH(double, scaleY);
        QFETCH(double, angle);
        QFETCH(bool, staysArc);
        const QPointF base(0.5, 0), insertion(3, 4);
        const double cx = 1, cy = 2, r = 2, a1 = 10, a2 = 100;

        Dxf d = drawing();
        d.beginBlocks().block("B", base.x(), base.y()).arc("0", cx, cy, r, a1, a2).endBlock().g(0, "ENDSEC");
        d.entities().insert("I", "B", insertion.x(), insertion.y(), scaleX, scaleY, angle).end();
        auto pattern = import(d);
        const QList<PatternItem *> items = allItems(*pattern);
        QCOMPARE(items.size(), 1);

        const double a = angle * M_PI / 180;
        // Takes an angle on the block's arc in radians and gives the place of that point in the
        // pattern. Mirrored rows need no special case, because the signs of the scales carry
        // through.
        const auto place = [&](double t) {
            const double x = scaleX * (cx + r * std::cos(t) - base.x());
            const double y = scaleY * (cy + r * std::sin(t) - base.y());
            return Coordinate((insertion.x() + x * std::cos(a) - y * std::sin(a)) * 1000,
                              -(insertion.y() + x * std::sin(a) + y * std::cos(a)) * 1000);
        };
        QList<Coordinate> points;
        if (staysArc) {
            auto *arc = qobject_cast<ArcItem *>(items[0]);
            QVERIFY(arc);
            // The radius takes the size of the scale without its sign, so a mirrored arc does not
            // end up with a negative radius.
            QCOMPARE(arc->radius(), r * std::fabs(scaleX) * 1000);
            points = arc->points(50);
        } else {
            auto *polygon = qobject_cast<PolygonItem *>(items[0]);
            QVERIFY(polygon);
            // The tessellated arc must stay open; a closing edge would add a chord that is not in
            // the drawing.
            QVERIFY(!polygon->isClosed());
            QVERIFY(!polygon->isFilled());
            points = polygon->vertices();
        }
        // With this many points the middle entry lies close to the middle of the sweep, which the
        // last check relies on.
        QVERIFY(points.size() > 10);
        const double tolerance = 1e-6 * 1000 * r * std::max(std::fabs(scaleX), std::fabs(scaleY));
        // The path must start at 10 degrees and end at 100 even when the insert is mirrored.
        // Mirroring therefore changes the direction flag and the angles together and does not swap
        // the ends.
        QVERIFY2(near(points.first(), place(a1 * M_PI / 180), tolerance),
                 qPrintable(text(points.first()) + " != " + text(place(a1 * M_PI / 180))));
        QVERIFY2(near(points.last(), place(a2 * M_PI / 180), tolerance),
                 qPrintable(text(points.last()) + " != " + text(place(a2 * M_PI / 180))));
        // The middle of the tessellation is the middle of the drawn arc, not of its complement.
        const Coordinate middle = points[points.size() / 2];
        // The middle of the drawn arc is at 55 degrees, while that of the complement is opposite
        // it, a full diameter away. The allowance of 5 % of the radius is enough for a point count
        // without an exact middle.
        const Coordinate expected = place((a1 + a2) / 2 * M_PI / 180);
        QVERIFY2(near(middle, expected, 0.05 * 1000 * r * std::max(std::fabs(scaleX), std::fabs(scaleY))),
                 qPrintable(text(middle) + " != " + text(expected)));
    }

    // Missing blocks and a block inserting itself give nothing; column and row counts of 0
    // (as some writers put for a single copy) give one copy.
    void insertEdgeCases()
    {
        Dxf d = drawing();
        d.beginBlocks().block("Self").point("0", 0, 0).insert("0", "Self", 1, 1).endBlock().g(0, "ENDSEC");
        // The zero counts are the last two arguments of the second insert. It must place the
        // block's own point once, at (2, 0); the insert inside the block would otherwise add one
        // at (3, 1) and so on without end.
        d.entities().insert("I", "Missing", 0, 0).insert("I", "Self", 2, 0, 1, 1, 0, 0, 0).end();
        bool ok = false;
        auto pattern = import(d, &ok);
        QVERIFY(ok);
        const QList<PatternItem *> items = allItems(*pattern);
        QCOMPARE(items.size(), 1);
        QCOMPARE(items[0]->startPoint(), Coordinate(2000, 0, 0));
    }

    void insertLimits_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        {
            // Three levels of 100 x 100 arrays: 10^6 items per copy of the top block.
            Dxf d = drawing();
            // Each level multiplies by 100 x 100: B holds 10^4 points, C 10^8, and the insert in
            // the drawing asks for 10^12. No single array goes over the limit, so the items have
            // to be counted across the levels.
            d.beginBlocks().block("A").point("0", 0, 0).endBlock();
            d.block("B").insert("0", "A", 0, 0, 1, 1, 0, 100, 100, 1, 1).endBlock();
            d.block("C").insert("0", "B", 0, 0, 1, 1, 0, 100, 100, 100, 100).endBlock().g(0, "ENDSEC");
            d.entities().insert("I", "C", 0, 0, 1, 1, 0, 100, 100, 1e4, 1e4).end();
            QTest::newRow("nested arrays") << d.bytes();
        }
        {
            Dxf d = drawing();
            d.beginBlocks().block("A").point("0", 0, 0).endBlock().g(0, "ENDSEC");
            // The product of the two counts is about 4.6 * 10^18, far outside the range of an int.
            // The total must be found too large without a 32-bit product wrapping round to a small
            // number.
            d.entities().insert("I", "A", 0, 0, 1, 1, 0, 2147483647, 2147483647, 1, 1).end();
            QTest::newRow("huge counts") << d.bytes();
        }
    }

    void insertLimits()
    {
        QFETCH(QByteArray, bytes);
        auto pattern = std::make_unique<Pattern>();
        QVERIFY(!importDxf(pattern.get(), writeFile(QStringLiteral("limits.dxf"), bytes)));
        // The refusal covers the whole drawing: no part of the arrays may stay behind in the
        // pattern.
        QVERIFY(pattern->layers().isEmpty());
        QVERIFY(pattern->bounds().isEmpty());
        QVERIFY(LogCapture::containsMatch(QRegularExpression("refused: .*more than 1000000 items")));
    }

    // dxflib sizes arrays from these counts without checking them; the drawing is refused before
    // dxflib reads it. Run under AddressSanitizer these would corrupt the heap or exhaust memory.
    void hostileCounts_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        // Takes the count as text and writes the group by hand, since lwpolyline() states the true
        // number. Two vertices follow, whatever the count says.
        const auto lw = [](const char *count) {
            Dxf d;
            d.entities().g(0, "LWPOLYLINE").g(8, "0").g(90, count).g(70, 0);
            d.g(10, 0.0).g(20, 0.0).g(10, 1.0).g(20, 1.0).end();
            return d.bytes();
        };
        // With four doubles per vertex, 1073741825 * 4 = 4294967300, which is 4 once cut to 32
        // bits: the array would be tiny for a huge declared count. The next row does not wrap but
        // asks for 300000000 * 32 bytes.
        QTest::newRow("lwpolyline overflow") << lw("1073741825") << "declares 1073741825 vertices (group 90)";
        QTest::newRow("lwpolyline 9.6 GB") << lw("300000000") << "declares 300000000 vertices (group 90)";
        QTest::newRow("lwpolyline negative") << lw("-2147483648") << "declares -2147483648 vertices";
        // The code selects which count is false: 72 for knots, 73 for control points, 74 for fit
        // points.
        const auto spline = [](int code, const char *count) {
            Dxf d;
            d.entities().g(0, "SPLINE").g(8, "0").g(70, 8).g(71, 3).g(code, count);
            d.g(10, 0.0).g(20, 0.0).g(30, 0.0).g(40, 0.0).g(11, 0.0).g(21, 0.0).end();
            return d.bytes();
        };
        // With three coordinates per point, 1431655766 * 3 = 4294967298, which is 2 when cut to 32
        // bits.
        QTest::newRow("spline control points") << spline(73, "1431655766") << "control points (group 73)";
        QTest::newRow("spline knots") << spline(72, "2147483647") << "knots (group 72)";
        QTest::newRow("spline fit points") << spline(74, "1431655766") << "fit points (group 74)";
        QTest::newRow("spline negative knots") << spline(72, "-2147483648") << "knots (group 72)";
        {
            Dxf d;
            d.entities().g(0, "LEADER").g(8, "0").g(76, "1431655766").g(10, 0.0).g(20, 0.0).end();
            QTest::newRow("leader vertices") << d.bytes() << "vertices (group 76)";
        }
        {
            // A bulge before the first vertex lands before dxflib's vertex array.
            Dxf d;
            d.entities().g(0, "LWPOLYLINE").g(8, "0").g(90, 2).g(42, 1.0).g(10, 0.0).g(20, 0.0).end();
            QTest::newRow("bulge before vertex") << d.bytes() << "bulge (group 42";
        }
        {
            Dxf d;
            // The vertex count is 0, so there is no room for the bulge even though a group 10
            // comes before it.
            d.entities().g(0, "LWPOLYLINE").g(8, "0").g(90, 0).g(10, 0.0).g(42, 1.0).end();
            QTest::newRow("bulge without vertices") << d.bytes() << "bulge (group 42";
        }
        {
            // The state carries over: a later LWPOLYLINE without group 90 writes where the
            // previous one left dxflib's index.
            Dxf d;
            d.entities().g(0, "LWPOLYLINE").g(8, "0").g(90, 0).g(0, "LWPOLYLINE").g(8, "0").g(42, 1.0).end();
            QTest::newRow("bulge after empty polyline") << d.bytes() << "bulge (group 42";
        }
    }

    void hostileCounts()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        auto pattern = std::make_unique<Pattern>();
        QVERIFY(!importDxf(pattern.get(), writeFile(QStringLiteral("hostile.dxf"), bytes)));
        QVERIFY(pattern->layers().isEmpty());
        QVERIFY(LogCapture::containsMatch(QRegularExpression("DXF drawing .*hostile.dxf refused: ")));
        // The reason is plain text with brackets in it, so it is escaped before use as a pattern.
        // Some rows give only the start of the message, which is enough because the match may lie
        // anywhere in the line.
        QVERIFY(LogCapture::containsMatch(QRegularExpression(QRegularExpression::escape(reason))));
    }

    // Counts that match what follows them are read as before.
    void honestCountsAreRead()
    {
        Dxf d = drawing(4);
        d.entities().lwpolyline("0", {{0, 0}, {1, 0}, {1, 1}});
        // Four knots are what two control points of degree 1 need (2 + 1 + 1), and four and two
        // values follow. This is the counterpart of hostileCounts: the check must let a consistent
        // spline through.
        d.g(0, "SPLINE").g(8, "0").g(70, 8).g(71, 1).g(72, 4).g(73, 2).g(74, 0);
        d.g(40, 0.0).g(40, 0.0).g(40, 1.0).g(40, 1.0);
        d.g(10, 0.0).g(20, 0.0).g(30, 0.0).g(10, 1.0).g(20, 1.0).g(30, 0.0);
        d.g(0, "LEADER").g(8, "0").g(76, 2).g(10, 0.0).g(20, 0.0).g(10, 1.0).g(20, 1.0);
        d.end();
        bool ok = false;
        auto pattern = import(d, &ok);
        QVERIFY(ok);
        QCOMPARE(allItems(*pattern).size(), 1); // splines and leaders are not imported
        // No refusal: the one warning is the spline left out, which the window shows with the
        // leader beside it.
        QCOMPARE(LogCapture::warnings().size(), 1);
        QVERIFY(LogCapture::warnings().first().endsWith(QStringLiteral(": 1 SPLINE not imported: not supported")));
        // The pattern's list holds both omissions with their reasons, the leader as annotation.
        // Just the spline counts as a warning in the log.
        QCOMPARE(pattern->loadProblems(), (QStringList{QStringLiteral("1 SPLINE not imported: not supported"),
                                                       QStringLiteral("1 LEADER not imported: annotation")}));
    }

    void nonFiniteAndInvalidValues()
    {
        Dxf d = drawing();
        d.entities()
            .line("0", 1e308, 0, 1, 1) // 1e308 mm overflows to infinity in micrometres
            .point("0", 0, -1e308)
            .arc("0", 0, 0, -1, 0, 90) // negative radius
            .circle("0", 0, 0, 1e307)  // infinite radius
            .lwpolyline("0", {{0, 0}, {1e308, 0}, {1, 1}})
            .line("0", 0, 0, 1, 1) // the one good item
            .end();
        bool ok = false;
        auto pattern = import(d, &ok);
        QVERIFY(ok);
        const QList<PatternItem *> items = allItems(*pattern);
        QCOMPARE(items.size(), 1);
        // The good line comes last in the drawing, so its presence shows that the bad entities
        // before it did not stop the import.
        QCOMPARE(static_cast<LineItem *>(items[0])->end(), Coordinate(1000, -1000, 0));
        int invalid = 0;
        for (const QString &message : LogCapture::messages())
            invalid += message.startsWith(QLatin1String("Invalid item: ")) ? 1 : 0;
        // Each of the five bad entities is reported once. They are dropped one by one and the
        // import as a whole still succeeds.
        QCOMPARE(invalid, 5);
        // A single infinite coordinate would make the bounds useless, so this confirms that the
        // dropped items did not touch them.
        QVERIFY(std::isfinite(pattern->bounds().min.x) && std::isfinite(pattern->bounds().max.y));
    }

    void nothingImportable()
    {
        Dxf d = drawing();
        d.entities().g(0, "TEXT").g(8, "T").g(10, 0.0).g(20, 0.0).g(40, 1.0).g(1, "hello").end();
        bool ok = false;
        auto pattern = import(d, &ok);
        // A readable drawing without usable entities counts as a success with an empty result,
        // unlike the missing file below.
        QVERIFY(ok);
        QVERIFY(pattern->layers().isEmpty());
        // The operator sees why the drawing gave nothing.
        QVERIFY2(LogCapture::warnings().join('\n').contains(QRegularExpression(
                     "holds nothing to import: imported nothing; skipped TEXT 1 \\(not supported\\)$")),
                 qPrintable(LogCapture::messages().join('\n')));

        Pattern missing;
        // The first half of the test has written to the log, so it is cleared before the check
        // that a missing file leaves no message.
        LogCapture::clear();
        QVERIFY(!importDxf(&missing, TestEnvironment::instance()->filePath(QStringLiteral("absent.dxf"))));
        QVERIFY(missing.layers().isEmpty());
        // The feature width is expected even though nothing could be read, so callers find the
        // same value after a failed import.
        QCOMPARE(missing.featureWidth(), 50.0);
        QVERIFY(LogCapture::messages().isEmpty());
    }

    // Lines longer than dxflib's buffer, NUL bytes, CR LF endings and a code without its value
    // are read without harm.
    void awkwardText()
    {
        QByteArray bytes = drawing().entities().bytes();
        bytes +=
            "0\r\nLINE\r\n8\r\n" + QByteArray(5000, 'L') + "\r\n10\r\n1\r\n20\r\n2\r\n11\r\n3\r\n21\r\n4\r\n";
        static const char withNul[] = "0\nPOINT\n8\nN\0UL\n10\n1\n20\n1\n";
        // The length is passed because the text has a NUL in the middle, where a plain C string
        // would end. One is subtracted for the terminating NUL of the literal, which does not
        // belong in the file.
        bytes += QByteArray(withNul, sizeof withNul - 1);
        // The file ends after the code 999 with no value line, so the reader meets the end of the
        // file in the middle of a group.
        bytes += "0\nENDSEC\n0\nEOF\n999";
        auto pattern = std::make_unique<Pattern>();
        QVERIFY(importDxf(pattern.get(), writeFile(QStringLiteral("awkward.dxf"), bytes)));
        QCOMPARE(allItems(*pattern).size(), 2);
        // The layer name of 5000 letters comes back cut to 1000. What was cut off must not be
        // taken for the next group, or the line's coordinates and the second entity would be lost.
        QCOMPARE(pattern->layers()[0]->name().size(), 1000);
        // The name ends at the NUL, so "UL" is dropped while the point itself is kept.
        QCOMPARE(pattern->layers()[1]->name(), QStringLiteral("N"));
    }
};

// The class is declared in this source file, so the code that moc generates for its slots has to
// be included here, after the class.
VELLACOR_TEST_MAIN(TestDxfImport)
#include "tst_dxfimport.moc"
