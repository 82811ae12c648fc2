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
#include <QtTest>

#include <cmath>
#include <limits>
#include <memory>

namespace {

// Builds a DXF drawing group by group.
class Dxf
{
public:
    Dxf &g(int code, const QString &value)
    {
        m_text += QString::number(code) + '\n' + value + '\n';
        return *this;
    }
    Dxf &g(int code, double value) { return g(code, QString::number(value, 'g', 17)); }
    Dxf &g(int code, int value) { return g(code, QString::number(value)); }
    Dxf &g(int code, const char *value) { return g(code, QString::fromUtf8(value)); }

    Dxf &header(int insUnits)
    {
        g(0, "SECTION").g(2, "HEADER").g(9, "$ACADVER").g(1, "AC1015");
        if (insUnits >= 0)
            g(9, "$INSUNITS").g(70, insUnits);
        return g(0, "ENDSEC");
    }
    Dxf &beginTables() { return g(0, "SECTION").g(2, "TABLES").g(0, "TABLE").g(2, "LAYER"); }
    Dxf &layer(const char *name, int color, int flags = 0)
    {
        return g(0, "LAYER").g(2, name).g(70, flags).g(62, color).g(6, "CONTINUOUS");
    }
    Dxf &endTables() { return g(0, "ENDTAB").g(0, "ENDSEC"); }
    Dxf &beginBlocks() { return g(0, "SECTION").g(2, "BLOCKS"); }
    Dxf &block(const char *name, double bx = 0, double by = 0)
    {
        return g(0, "BLOCK").g(8, "0").g(2, name).g(70, 0).g(10, bx).g(20, by).g(30, 0.0);
    }
    Dxf &endBlock() { return g(0, "ENDBLK").g(8, "0"); }
    Dxf &beginEntities() { return g(0, "ENDSEC").g(0, "SECTION").g(2, "ENTITIES"); }
    Dxf &entities() { return g(0, "SECTION").g(2, "ENTITIES"); }
    Dxf &end() { return g(0, "ENDSEC").g(0, "EOF"); }

    Dxf &line(const char *layer, double x1, double y1, double x2, double y2)
    {
        return g(0, "LINE").g(8, layer).g(10, x1).g(20, y1).g(30, 0.0).g(11, x2).g(21, y2).g(31, 0.0);
    }
    Dxf &point(const char *layer, double x, double y) { return g(0, "POINT").g(8, layer).g(10, x).g(20, y); }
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
        g(0, "LWPOLYLINE").g(8, layer).g(90, vertices.size()).g(70, flags);
        for (const auto &v : vertices) {
            g(10, v[0]).g(20, v[1]);
            if (v.size() > 2 && v[2] != 0)
                g(42, v[2]);
        }
        return *this;
    }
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

Dxf drawing(int insUnits = -1)
{
    Dxf d;
    d.header(insUnits);
    return d;
}

QString writeFile(const QString &name, const QByteArray &bytes)
{
    const QString path = TestEnvironment::instance()->filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
    return path;
}

std::unique_ptr<Pattern> import(const Dxf &dxf, bool *ok = nullptr)
{
    auto pattern = std::make_unique<Pattern>();
    const bool result = importDxf(pattern.get(), writeFile(QStringLiteral("drawing.dxf"), dxf.bytes()));
    if (ok)
        *ok = result;
    return pattern;
}

QList<PatternItem *> allItems(const Pattern &pattern)
{
    QList<PatternItem *> items;
    for (SolutionLayer *layer : pattern.layers())
        items += layer->items();
    return items;
}

bool near(const Coordinate &a, const Coordinate &b, double tolerance = 1e-6)
{
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance;
}

QString text(const Coordinate &c)
{
    return QStringLiteral("(%1, %2)").arg(c.x, 0, 'g', 12).arg(c.y, 0, 'g', 12);
}

} // namespace

class TestDxfImport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { LogCapture::install(); }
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
        pattern->setProperty(QStringLiteral("featureWidth"), 80);
        QVERIFY(importDxf(pattern.get(), writeFile(QStringLiteral("entities.dxf"), d.bytes())));
        QCOMPARE(pattern->featureWidth(), 50.0);
        QCOMPARE(pattern->layers().size(), 1);
        const QList<PatternItem *> items = allItems(*pattern);
        QCOMPARE(items.size(), 4);

        auto *line = qobject_cast<LineItem *>(items[0]);
        QVERIFY(line);
        QCOMPARE(line->start(), Coordinate(1000, -2000, 0));
        QCOMPARE(line->end(), Coordinate(3000, -4000, 0));

        auto *point = qobject_cast<PointItem *>(items[1]);
        QVERIFY(point);
        QCOMPARE(point->position(), Coordinate(5000, -6000, 0));

        auto *arc = qobject_cast<ArcItem *>(items[2]);
        QVERIFY(arc);
        QCOMPARE(arc->radius(), 2000.0);
        QCOMPARE(arc->startAngle(), 0.0);
        QCOMPARE(arc->endAngle(), -90.0);
        QVERIFY(arc->isCounterclockwise());
        const QList<Coordinate> points = arc->points(50);
        QVERIFY(near(points.first(), Coordinate(2000, 0)));
        QVERIFY(near(points.last(), Coordinate(0, -2000)));
        for (const Coordinate &p : points)
            QVERIFY(p.y <= 1e-6); // the quarter below the x axis, as the drawing shows it flipped

        auto *circle = qobject_cast<ArcItem *>(items[3]);
        QVERIFY(circle);
        QCOMPARE(circle->center(), Coordinate(1000, -1000, 0));
        QCOMPARE(circle->startAngle(), 0.0);
        QCOMPARE(circle->endAngle(), 360.0);
        QCOMPARE(circle->radius(), 1000.0);
        QVERIFY(!circle->isCounterclockwise());

        // The arc's swept quarter and the circle both lie in x >= 0, y <= 0.
        QCOMPARE(pattern->bounds().min.x, 0.0);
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
        for (const auto &v : QVector<QPointF>{{0, 0}, {1, 0}, {1, 1}})
            d.g(0, "VERTEX").g(8, "P").g(10, v.x()).g(20, v.y());
        d.g(0, "SEQEND").end();

        auto pattern = import(d);
        const QList<PatternItem *> items = allItems(*pattern);
        QCOMPARE(items.size(), 6);

        auto *square = qobject_cast<PolygonItem *>(items[0]);
        QVERIFY(square);
        QCOMPARE(square->vertices().size(), 4);
        QVERIFY(square->isClosed());
        QVERIFY(!square->isFilled());
        QCOMPARE(square->vertices()[2], Coordinate(10000, -10000, 0));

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

        // A half circle of 49 steps, then the two straight vertices.
        auto *bulged = qobject_cast<PolygonItem *>(items[4]);
        QVERIFY(bulged);
        QCOMPARE(bulged->vertices().size(), 49 + 2);
        QCOMPARE(bulged->vertices().first(), Coordinate(0, 0, 0));
        QCOMPARE(bulged->vertices()[49], Coordinate(10000, 0, 0));
        // Counter-clockwise in the drawing runs below the chord there, above it once flipped.
        QVERIFY(bulged->vertices()[24].y > 4990);

        auto *old = qobject_cast<PolygonItem *>(items[5]);
        QVERIFY(old);
        QCOMPARE(old->vertices().size(), 3);
    }

    void bulgeArcPoints_data()
    {
        QTest::addColumn<QPointF>("start");
        QTest::addColumn<QPointF>("end");
        QTest::addColumn<double>("bulge");
        QTest::addColumn<int>("count");
        QTest::addColumn<double>("radius");

        QTest::newRow("half circle ccw") << QPointF(0, 0) << QPointF(10, 0) << 1.0 << 49 << 5.0;
        QTest::newRow("half circle cw") << QPointF(0, 0) << QPointF(10, 0) << -1.0 << 49 << 5.0;
        QTest::newRow("quarter") << QPointF(0, 0) << QPointF(1, 1) << std::tan(M_PI / 8) << 49
                                 << std::sqrt(2.0) / 2 / std::sin(M_PI / 4);
        // Steps of at most 100 units of arc: 15708 / 100.
        QTest::newRow("long chord") << QPointF(0, 0) << QPointF(10000, 0) << 1.0 << 158 << 5000.0;
        QTest::newRow("straight, CAD epsilon")
            << QPointF(0, 0) << QPointF(10, 0) << 1.1102230246251565e-16 << 1 << 0.0;
        QTest::newRow("straight, negative epsilon")
            << QPointF(0, 0) << QPointF(10, 0) << -1.1102230246251565e-16 << 1 << 0.0;
        QTest::newRow("straight, 1e-20") << QPointF(0, 0) << QPointF(10, 0) << 1e-20 << 1 << 0.0;
        QTest::newRow("coincident ends") << QPointF(3, 3) << QPointF(3, 3) << 1.0 << 1 << 0.0;
        // Nearly a full turn on a tiny chord: a huge radius, so the count is bounded.
        QTest::newRow("huge bulge") << QPointF(0, 0) << QPointF(1, 0) << 1e12 << 100000 << -1.0;
    }

    void bulgeArcPoints()
    {
        QFETCH(QPointF, start);
        QFETCH(QPointF, end);
        QFETCH(double, bulge);
        QFETCH(int, count);
        QFETCH(double, radius);

        const QList<QPointF> points = ::bulgeArcPoints(start, end, bulge);
        QCOMPARE(points.size(), count);
        QCOMPARE(points.first(), start);
        if (radius <= 0)
            return;
        // Every point on the circle through start and end, and the arc bends to the side the
        // bulge's sign gives (positive: counter-clockwise, right of the chord from start to end).
        const QPointF chord = end - start;
        const QPointF mid = (start + end) / 2;
        double side = 0;
        for (const QPointF &p : points) {
            const QPointF rel = p - mid;
            side += chord.x() * rel.y() - chord.y() * rel.x();
        }
        QVERIFY(bulge > 0 ? side < 0 : side > 0);
        const QPointF last = points.last();
        QVERIFY(QLineF(last, end).length() < 2 * M_PI * radius / count);
    }

    void layersAndColours()
    {
        Dxf d = drawing();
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
        QCOMPARE(pattern->layer("off")->color(), QColor::fromRgbF(0, 1, 0, 1));
        QVERIFY(!pattern->layer("off")->isEnabled());
        QVERIFY(!pattern->layer("minimum")->color().isValid());
        QVERIFY(!pattern->layer("outside")->color().isValid());
        QCOMPARE(pattern->layer("undeclared")->color(), QColor(Qt::white));
    }

    // Every table entry makes a layer; entities go to the first of their name, and the
    // pattern's own layers come first.
    void duplicateLayerNames()
    {
        Dxf d = drawing();
        d.beginTables().layer("dup", 1).layer("dup", 2).layer("mine", 3).endTables();
        d.entities().point("dup", 0, 0).point("mine", 1, 1).end();
        Pattern pattern;
        auto *own = new SolutionLayer;
        own->setName(QStringLiteral("mine"));
        pattern.addLayer(own);
        QVERIFY(importDxf(&pattern, writeFile(QStringLiteral("duplicates.dxf"), d.bytes())));
        QCOMPARE(pattern.layers().size(), 2);
        QCOMPARE(pattern.layers()[0], own);
        QCOMPARE(own->items().size(), 1);
        QCOMPARE(pattern.layers()[1]->name(), QStringLiteral("dup"));
        QCOMPARE(pattern.layers()[1]->color(), QColor::fromRgbF(1, 0, 0, 1));
        QCOMPARE(pattern.layers()[1]->items().size(), 1);
    }

    void layerColour24()
    {
        Dxf d = drawing();
        d.beginTables().g(0, "LAYER").g(2, "L").g(70, 0).g(62, 5).g(420, 0x123456).endTables();
        d.entities().point("L", 0, 0).end();
        auto pattern = import(d);
        QCOMPARE(pattern->layer("L")->color(), QColor(0x12, 0x34, 0x56, 255));
    }

    void drawingUnits_data()
    {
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
        QCOMPARE(pattern->featureWidth(), 50.0);
        QCOMPARE(LogCapture::containsMatch(QRegularExpression("unknown drawing unit")), insUnits == 99);
    }

    void insertArray()
    {
        Dxf d = drawing();
        d.beginBlocks().block("B").line("0", 0, 0, 1, 0).point("0", 0, 1).endBlock().g(0, "ENDSEC");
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
            QCOMPARE(arc->radius(), r * std::fabs(scaleX) * 1000);
            points = arc->points(50);
        } else {
            auto *polygon = qobject_cast<PolygonItem *>(items[0]);
            QVERIFY(polygon);
            QVERIFY(!polygon->isClosed());
            QVERIFY(!polygon->isFilled());
            points = polygon->vertices();
        }
        QVERIFY(points.size() > 10);
        const double tolerance = 1e-6 * 1000 * r * std::max(std::fabs(scaleX), std::fabs(scaleY));
        QVERIFY2(near(points.first(), place(a1 * M_PI / 180), tolerance),
                 qPrintable(text(points.first()) + " != " + text(place(a1 * M_PI / 180))));
        QVERIFY2(near(points.last(), place(a2 * M_PI / 180), tolerance),
                 qPrintable(text(points.last()) + " != " + text(place(a2 * M_PI / 180))));
        // The middle of the tessellation is the middle of the drawn arc, not of its complement.
        const Coordinate middle = points[points.size() / 2];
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
            d.beginBlocks().block("A").point("0", 0, 0).endBlock();
            d.block("B").insert("0", "A", 0, 0, 1, 1, 0, 100, 100, 1, 1).endBlock();
            d.block("C").insert("0", "B", 0, 0, 1, 1, 0, 100, 100, 100, 100).endBlock().g(0, "ENDSEC");
            d.entities().insert("I", "C", 0, 0, 1, 1, 0, 100, 100, 1e4, 1e4).end();
            QTest::newRow("nested arrays") << d.bytes();
        }
        {
            Dxf d = drawing();
            d.beginBlocks().block("A").point("0", 0, 0).endBlock().g(0, "ENDSEC");
            d.entities().insert("I", "A", 0, 0, 1, 1, 0, 2147483647, 2147483647, 1, 1).end();
            QTest::newRow("huge counts") << d.bytes();
        }
    }

    void insertLimits()
    {
        QFETCH(QByteArray, bytes);
        auto pattern = std::make_unique<Pattern>();
        QVERIFY(!importDxf(pattern.get(), writeFile(QStringLiteral("limits.dxf"), bytes)));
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
        const auto lw = [](const char *count) {
            Dxf d;
            d.entities().g(0, "LWPOLYLINE").g(8, "0").g(90, count).g(70, 0);
            d.g(10, 0.0).g(20, 0.0).g(10, 1.0).g(20, 1.0).end();
            return d.bytes();
        };
        QTest::newRow("lwpolyline overflow") << lw("1073741825") << "declares 1073741825 vertices (group 90)";
        QTest::newRow("lwpolyline 9.6 GB") << lw("300000000") << "declares 300000000 vertices (group 90)";
        QTest::newRow("lwpolyline negative") << lw("-2147483648") << "declares -2147483648 vertices";
        const auto spline = [](int code, const char *count) {
            Dxf d;
            d.entities().g(0, "SPLINE").g(8, "0").g(70, 8).g(71, 3).g(code, count);
            d.g(10, 0.0).g(20, 0.0).g(30, 0.0).g(40, 0.0).g(11, 0.0).g(21, 0.0).end();
            return d.bytes();
        };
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
        QVERIFY(LogCapture::containsMatch(QRegularExpression(QRegularExpression::escape(reason))));
    }

    // Counts that match what follows them are read as before.
    void honestCountsAreRead()
    {
        Dxf d = drawing();
        d.entities().lwpolyline("0", {{0, 0}, {1, 0}, {1, 1}});
        d.g(0, "SPLINE").g(8, "0").g(70, 8).g(71, 1).g(72, 4).g(73, 2).g(74, 0);
        d.g(40, 0.0).g(40, 0.0).g(40, 1.0).g(40, 1.0);
        d.g(10, 0.0).g(20, 0.0).g(30, 0.0).g(10, 1.0).g(20, 1.0).g(30, 0.0);
        d.g(0, "LEADER").g(8, "0").g(76, 2).g(10, 0.0).g(20, 0.0).g(10, 1.0).g(20, 1.0);
        d.end();
        bool ok = false;
        auto pattern = import(d, &ok);
        QVERIFY(ok);
        QCOMPARE(allItems(*pattern).size(), 1); // splines and leaders are not imported
        QVERIFY(LogCapture::warnings().isEmpty());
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
        QCOMPARE(static_cast<LineItem *>(items[0])->end(), Coordinate(1000, -1000, 0));
        int invalid = 0;
        for (const QString &message : LogCapture::messages())
            invalid += message.startsWith(QLatin1String("Invalid item: ")) ? 1 : 0;
        QCOMPARE(invalid, 5);
        QVERIFY(std::isfinite(pattern->bounds().min.x) && std::isfinite(pattern->bounds().max.y));
    }

    void nothingImportable()
    {
        Dxf d = drawing();
        d.entities().g(0, "TEXT").g(8, "T").g(10, 0.0).g(20, 0.0).g(40, 1.0).g(1, "hello").end();
        bool ok = false;
        auto pattern = import(d, &ok);
        QVERIFY(ok);
        QVERIFY(pattern->layers().isEmpty());

        Pattern missing;
        LogCapture::clear();
        QVERIFY(!importDxf(&missing, TestEnvironment::instance()->filePath(QStringLiteral("absent.dxf"))));
        QVERIFY(missing.layers().isEmpty());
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
        bytes += QByteArray(withNul, sizeof withNul - 1);
        bytes += "0\nENDSEC\n0\nEOF\n999";
        auto pattern = std::make_unique<Pattern>();
        QVERIFY(importDxf(pattern.get(), writeFile(QStringLiteral("awkward.dxf"), bytes)));
        QCOMPARE(allItems(*pattern).size(), 2);
        QCOMPARE(pattern->layers()[0]->name().size(), 1000);
        QCOMPARE(pattern->layers()[1]->name(), QStringLiteral("N"));
    }
};

VELLACOR_TEST_MAIN(TestDxfImport)
#include "tst_dxfimport.moc"
