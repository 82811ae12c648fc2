#include "boundingbox.h"
#include "itemprinter.h"
#include "itemprinting.h"
#include "pauseitem.h"
#include "pointitem.h"
#include "polygonitem.h"
#include "testenvironment.h"

#include <QtTest>

#include <algorithm>
#include <cmath>
#include <random>

using namespace ItemPrinting;

Q_DECLARE_METATYPE(QVector<Coordinate>)

namespace {

QVector<Coordinate> regularPolygon(int n, double radius, double phase = 0)
{
    QVector<Coordinate> ring;
    for (int i = 0; i < n; ++i) {
        const double a = phase + 2 * M_PI * i / n;
        ring.append(Coordinate(radius * std::cos(a), radius * std::sin(a), 0));
    }
    return ring;
}

// Points of the path from index `from` on that come back to an earlier point: within the
// tolerance of it after the path has run more than three tolerances since (a run of short
// segments around a sharp tip only moves on).
int repeatedPoints(const QVector<Coordinate> &path, double tolerance, int from = 0)
{
    QVector<double> run(path.size(), 0.0); // path length up to each point
    for (int i = 1; i < path.size(); ++i)
        run[i] = run[i - 1] + std::hypot(path[i].x - path[i - 1].x, path[i].y - path[i - 1].y);
    QHash<QPair<qint64, qint64>, QVector<int>> grid;
    const auto cell = [&](double v) { return qint64(std::floor(v / tolerance)); };
    int repeated = 0;
    for (int i = 0; i < path.size(); ++i) {
        if (i < from) {
            grid[qMakePair(cell(path[i].x), cell(path[i].y))].append(i);
            continue;
        }
        const qint64 cx = cell(path[i].x);
        const qint64 cy = cell(path[i].y);
        bool found = false;
        for (qint64 gx = cx - 1; gx <= cx + 1 && !found; ++gx) {
            for (qint64 gy = cy - 1; gy <= cy + 1 && !found; ++gy) {
                for (int j : grid.value(qMakePair(gx, gy))) {
                    if (j < i - 1 && run[i] - run[j] > 3 * tolerance &&
                        Coordinate::isNearXY(path[i], path[j], tolerance)) {
                        found = true;
                        break;
                    }
                }
            }
        }
        if (found)
            ++repeated;
        grid[qMakePair(cx, cy)].append(i);
    }
    return repeated;
}

bool insideConvex(const QVector<Coordinate> &ring, const Coordinate &p, double tolerance)
{
    const int n = ring.size();
    for (int i = 0; i < n; ++i) {
        const Coordinate &a = ring[i];
        const Coordinate &b = ring[(i + 1) % n];
        const double crossZ = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
        const double len = std::hypot(b.x - a.x, b.y - a.y);
        if (crossZ / len < -tolerance)
            return false;
    }
    return true;
}

// Records the primitives an item's print calls.
class Recorder : public ItemPrinter
{
public:
    explicit Recorder(double width = 200)
        : m_width(width)
    {
    }
    bool moveTo(const Coordinate &p) override
    {
        calls << "moveTo " + p.toString();
        ++moves;
        return moves <= failAfterMoves;
    }
    bool lineTo(const Coordinate &p) override
    {
        calls << "lineTo " + p.toString();
        return true;
    }
    void activate(double seconds) override { calls << QString("activate %1").arg(seconds); }
    double featureWidth() const override { return m_width; }
    QStringList calls;
    int moves = 0;
    int failAfterMoves = 1000000;

private:
    double m_width;
};

// Convex hull, counter-clockwise, without collinear points (monotone chain).
QVector<Coordinate> convexHull(QVector<Coordinate> p)
{
    std::sort(p.begin(), p.end(), [](const Coordinate &a, const Coordinate &b) {
        return a.x < b.x || (a.x == b.x && a.y < b.y);
    });
    const auto turn = [](const Coordinate &o, const Coordinate &a, const Coordinate &b) {
        return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
    };
    QVector<Coordinate> h(2 * p.size());
    int k = 0;
    for (int i = 0; i < p.size(); ++i) {
        while (k >= 2 && turn(h[k - 2], h[k - 1], p[i]) <= 0)
            --k;
        h[k++] = p[i];
    }
    for (int i = p.size() - 2, t = k + 1; i >= 0; --i) {
        while (k >= t && turn(h[k - 2], h[k - 1], p[i]) <= 0)
            --k;
        h[k++] = p[i];
    }
    h.resize(std::max(0, k - 1));
    return h;
}

double ringArea(const QVector<Coordinate> &r)
{
    double a = 0;
    for (int i = 0; i < r.size(); ++i)
        a += r[i].x * r[(i + 1) % r.size()].y - r[(i + 1) % r.size()].x * r[i].y;
    return a / 2;
}

// The smallest distance between two parallel lines that hold the ring between them.
double ringWidth(const QVector<Coordinate> &r)
{
    double best = HUGE_VAL;
    for (int i = 0; i < r.size(); ++i) {
        const Coordinate a = r[i], b = r[(i + 1) % r.size()];
        const double l = std::hypot(b.x - a.x, b.y - a.y);
        if (l < 1e-9)
            continue;
        double far = 0;
        for (const Coordinate &p : r)
            far = std::max(far, std::fabs((b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x)) / l);
        best = std::min(best, far);
    }
    return best;
}

double pathLength(const QVector<Coordinate> &path)
{
    double l = 0;
    for (int i = 1; i < path.size(); ++i)
        l += std::hypot(path[i].x - path[i - 1].x, path[i].y - path[i - 1].y);
    return l;
}

} // namespace

class TestItemPrinting : public QObject
{
    Q_OBJECT

private slots:
    void removeCollinear_data();
    void removeCollinear();
    void removeCollinearKeepsFineOutlines_data();
    void removeCollinearKeepsFineOutlines();
    void insetOffsets();
    void squareSpiral();
    void spiralDoesNotRetrace_data();
    void spiralDoesNotRetrace();
    void spiralOnRandomConvexParts_data();
    void spiralOnRandomConvexParts();
    void spiralNeedsPositiveWidth_data();
    void spiralNeedsPositiveWidth();
    void lowestVertexAndTurns();
    void itemPrintOperations();
    void filledPolygonPrintsOneSpiralPerPart();
};

void TestItemPrinting::removeCollinear_data()
{
    QTest::addColumn<QVector<Coordinate>>("input");
    QTest::addColumn<QVector<Coordinate>>("expected");

    const QVector<Coordinate> square{{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}};
    QTest::newRow("square unchanged") << square << square;
    QTest::newRow("point on a straight run")
        << QVector<Coordinate>{{0, 0}, {500, 0}, {1000, 0}, {1000, 1000}, {0, 1000}} << square;
    QTest::newRow("several points on runs")
        << QVector<Coordinate>{{0, 0},      {250, 0},     {500, 0},  {1000, 0},
                               {1000, 400}, {1000, 1000}, {0, 1000}, {0, 300}}
        << square;
    QTest::newRow("doubled vertex")
        << QVector<Coordinate>{{0, 0}, {1000, 0}, {1000, 0}, {1000, 1000}, {0, 1000}} << square;
    QTest::newRow("doubled first and last")
        << QVector<Coordinate>{{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}, {0, 0}} << square;
    QTest::newRow("run through the first point")
        << QVector<Coordinate>{{500, 0}, {1000, 0}, {1000, 1000}, {0, 1000}, {0, 0}}
        << QVector<Coordinate>{{1000, 0}, {1000, 1000}, {0, 1000}, {0, 0}};
    QTest::newRow("reversal kept") << QVector<Coordinate>{{0, 0}, {1000, 0}, {500, 0}}
                                   << QVector<Coordinate>{{0, 0}, {1000, 0}};
    QTest::newRow("spike kept") << QVector<Coordinate>{{0, 0},      {1000, 0},   {1000, 1000}, {500, 1000},
                                                       {500, 2000}, {500, 1000}, {0, 1000}}
                                << QVector<Coordinate>{{0, 0},      {1000, 0},   {1000, 1000}, {500, 1000},
                                                       {500, 2000}, {500, 1000}, {0, 1000}};
    QTest::newRow("two points unchanged")
        << QVector<Coordinate>{{0, 0}, {0, 0}} << QVector<Coordinate>{{0, 0}, {0, 0}};
    QTest::newRow("empty") << QVector<Coordinate>{} << QVector<Coordinate>{};
    QTest::newRow("tiny noise on a run")
        << QVector<Coordinate>{{0, 0}, {300, 0.1}, {600, -0.1}, {1000, 0}, {1000, 1000}, {0, 1000}} << square;
}

void TestItemPrinting::removeCollinear()
{
    QFETCH(QVector<Coordinate>, input);
    QFETCH(QVector<Coordinate>, expected);
    QCOMPARE(removeCollinearVertices(input), expected);
}

void TestItemPrinting::removeCollinearKeepsFineOutlines_data()
{
    QTest::addColumn<int>("sides");
    QTest::addColumn<double>("radius");
    QTest::newRow("126-gon") << 126 << 10000.0;
    QTest::newRow("200-gon") << 200 << 10000.0;
    QTest::newRow("1000-gon") << 1000 << 50000.0;
}

// A regular polygon finer than the old angular tolerance must keep its shape: every vertex
// of the cleaned ring stays on the circle and no original vertex strays from the cleaned
// outline by more than the tolerance.
void TestItemPrinting::removeCollinearKeepsFineOutlines()
{
    QFETCH(int, sides);
    QFETCH(double, radius);
    const QVector<Coordinate> ring = regularPolygon(sides, radius);
    const QVector<Coordinate> cleaned = removeCollinearVertices(ring);
    QVERIFY(cleaned.size() >= 3);
    if (sides <= 200)
        QCOMPARE(cleaned.size(), sides); // no vertex of these lies within 0.5 um of a chord
    for (const Coordinate &p : ring) {
        double best = 1e300;
        for (int i = 0; i < cleaned.size(); ++i) {
            const Coordinate a = cleaned[i];
            const Coordinate b = cleaned[(i + 1) % cleaned.size()];
            const double l = std::hypot(b.x - a.x, b.y - a.y);
            const double t = std::max(
                0.0, std::min(1.0, ((p.x - a.x) * (b.x - a.x) + (p.y - a.y) * (b.y - a.y)) / (l * l)));
            best = std::min(best, std::hypot(p.x - a.x - t * (b.x - a.x), p.y - a.y - t * (b.y - a.y)));
        }
        QVERIFY2(best <= CollinearTolerance + 1e-9, qPrintable(QString::number(best)));
    }
    // The filled circle prints a spiral, not nothing.
    QVERIFY(spiralFillPath(cleaned, 200).size() > sides);
}

void TestItemPrinting::insetOffsets()
{
    const QVector<EdgeOffset> square = insetEdgeOffsets({{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}}, 100);
    QCOMPARE(square.size(), 4);
    QCOMPARE(square[0].direction, Coordinate(1, 0, 0));
    QCOMPARE(square[1].direction, Coordinate(0, 1, 0));
    for (const EdgeOffset &o : square)
        QCOMPARE(o.inset, 100.0);

    // Equilateral triangle: a corner of 60 degrees, inset h / sin 60.
    const QVector<EdgeOffset> triangle = insetEdgeOffsets(regularPolygon(3, 1000), 100);
    for (const EdgeOffset &o : triangle)
        QVERIFY(std::fabs(o.inset - 100 / std::sin(M_PI / 3)) < 1e-9);

    // A straight corner and a zero-length edge.
    const QVector<EdgeOffset> degenerate = insetEdgeOffsets({{0, 0}, {500, 0}, {1000, 0}, {1000, 0}}, 50);
    QCOMPARE(degenerate[0].inset, 50.0);
    QCOMPARE(degenerate[2].direction, Coordinate(0, 0, 0));

    QVERIFY(insetEdgeOffsets({{0, 0}, {1, 1}}, 10).isEmpty());
}

void TestItemPrinting::squareSpiral()
{
    const QVector<Coordinate> expected{
        {0, 0},     {1000, 0},  {1000, 1000}, {0, 1000},  {0, 100},   {900, 100}, {900, 900}, {100, 900},
        {100, 200}, {800, 200}, {800, 800},   {200, 800}, {200, 300}, {700, 300}, {700, 700}, {300, 700},
        {300, 400}, {600, 400}, {600, 600},   {400, 600}, {400, 500}, {500, 500}};
    const QVector<Coordinate> path = spiralFillPath({{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}}, 200);
    QCOMPARE(path.size(), 22);
    for (int i = 0; i < path.size(); ++i) {
        QVERIFY2(Coordinate::isNearXY(path[i], expected[i], 1e-9),
                 qPrintable(QString("%1: %2").arg(i).arg(path[i].toString())));
    }
}

void TestItemPrinting::spiralDoesNotRetrace_data()
{
    QTest::addColumn<QVector<Coordinate>>("ring");
    QTest::addColumn<double>("width");
    QTest::newRow("84-gon r 10 mm, W 50") << regularPolygon(84, 10000) << 50.0;
    QTest::newRow("200-gon r 10 mm, W 100") << regularPolygon(200, 10000) << 100.0;
    QTest::newRow("thin rectangle") << QVector<Coordinate>{{0, 0}, {5000, 0}, {5000, 700}, {0, 700}} << 200.0;
    QTest::newRow("skewed quad") << QVector<Coordinate>{{0, 0}, {4000, 500}, {3000, 3000}, {200, 2500}}
                                 << 150.0;
    QTest::newRow("triangle") << QVector<Coordinate>{{0, 0}, {3000, 0}, {1000, 2000}} << 100.0;
}

// One continuous inward spiral: no ring is drawn twice and the path stays inside the part.
void TestItemPrinting::spiralDoesNotRetrace()
{
    QFETCH(QVector<Coordinate>, ring);
    QFETCH(double, width);
    const QVector<Coordinate> path = spiralFillPath(ring, width);
    QVERIFY(path.size() > ring.size());
    QCOMPARE(path.first(), ring.first());
    QCOMPARE(repeatedPoints(path, 0.5), 0);
    // Rings half a width apart: the path holds about one ring per half width of the part's
    // inradius, not many times that (rings that crept inwards overprinted the part).
    BoundingBox box;
    for (const Coordinate &p : ring)
        box.unite(p);
    const double span = std::min(box.max.x - box.min.x, box.max.y - box.min.y);
    QVERIFY2(path.size() <= ring.size() * (span / width + 3), qPrintable(QString::number(path.size())));
    for (const Coordinate &p : path)
        QVERIFY2(insideConvex(ring, p, 1e-6), qPrintable(p.toString()));
}

void TestItemPrinting::spiralOnRandomConvexParts_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<uint>("seed");
    for (uint seed : {1u, 2u, 3u}) {
        QTest::addRow("random, seed %u", seed) << "random" << seed;
        QTest::addRow("slivers, seed %u", seed) << "sliver" << seed;
        QTest::addRow("near-degenerate, seed %u", seed) << "degenerate" << seed;
    }
}

// Seeded random convex parts at least one feature width across: hulls of random points in
// turned boxes, thin slivers one to three widths thick, and parts with nearly straight runs and
// edges of a fraction of a micrometre. Each spiral stays inside its part, never comes back to
// a point it has passed (within a twentieth of a width), and is no longer than eight times the
// part's area over the width (rings half a width apart need twice that; the outline and the
// core's stroke of a part one width across, a thin triangle at worst, add up to six).
void TestItemPrinting::spiralOnRandomConvexParts()
{
    QFETCH(QString, family);
    QFETCH(uint, seed);
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0, 1);
    int tested = 0;
    for (int attempt = 0; attempt < 400; ++attempt) {
        const double width = 50 + 350 * unit(random);
        const double angle = M_PI * unit(random);
        QVector<Coordinate> points;
        if (family == "random") {
            const int n = 3 + int(10 * unit(random));
            const double sx = 500 + 20000 * unit(random), sy = 500 + 20000 * unit(random);
            for (int i = 0; i < n; ++i)
                points << Coordinate(sx * unit(random), sy * unit(random), 0);
        } else if (family == "sliver") {
            const int n = 3 + int(6 * unit(random));
            const double length = 2000 + 30000 * unit(random);
            const double thickness = width * (1 + 2 * unit(random));
            for (int i = 0; i < n; ++i)
                points << Coordinate(length * unit(random), thickness * unit(random), 0);
            points << Coordinate(0, 0, 0) << Coordinate(length, thickness, 0);
        } else {
            // Points on a wide arc (nearly straight runs), some doubled by a fraction of a
            // micrometre, and a far corner.
            const double radius = 5000 + 50000 * unit(random);
            const int n = 5 + int(30 * unit(random));
            for (int i = 0; i < n; ++i) {
                const double a = -0.05 + 0.1 * i / n;
                const Coordinate p(radius * std::cos(a), radius * std::sin(a), 0);
                points << p;
                if (unit(random) < 0.3)
                    points << p + Coordinate(0.02 + unit(random), 0.02 + unit(random), 0);
            }
            points << Coordinate(radius * (0.2 + 0.7 * unit(random)), 0, 0);
        }
        for (Coordinate &p : points)
            p = Coordinate(p.x * std::cos(angle) - p.y * std::sin(angle),
                           p.x * std::sin(angle) + p.y * std::cos(angle), 0);
        const QVector<Coordinate> part = removeCollinearVertices(convexHull(points));
        if (part.size() < 3 || ringWidth(part) < width)
            continue;
        ++tested;
        const QVector<Coordinate> path = spiralFillPath(part, width);
        const QString what = QStringLiteral("width %1, part").arg(width, 0, 'g', 17) + [&] {
            QString t;
            for (const Coordinate &p : part)
                t += QStringLiteral(" %1 %2").arg(p.x, 0, 'g', 17).arg(p.y, 0, 'g', 17);
            return t;
        }();
        QVERIFY2(path.size() >= part.size(), qPrintable(what));
        QCOMPARE(path.first(), part.first());
        // (The outline's own corners may lie close together: the check starts after them.)
        QVERIFY2(repeatedPoints(path, width / 20, part.size()) == 0, qPrintable(what));
        const double bound = 8 * ringArea(part) / width;
        QVERIFY2(pathLength(path) <= bound,
                 qPrintable(QStringLiteral("length %1 > %2, ").arg(pathLength(path)).arg(bound) + what));
        for (const Coordinate &p : path)
            QVERIFY2(insideConvex(part, p, 1e-6), qPrintable(p.toString() + ", " + what));
        // The platen check bounds the spiral by its outline alone: the first pass runs through
        // every corner of it and nothing of the spiral lies outside their box, to the last bit.
        const QVector<Coordinate> outline = spiralOutline(part);
        BoundingBox corners;
        for (const Coordinate &c : outline) {
            corners.unite(c);
            QVERIFY2(path.mid(0, outline.size() + 1).contains(c), qPrintable(c.toString() + ", " + what));
        }
        for (const Coordinate &p : path) {
            QVERIFY2(p.x >= corners.min.x && p.x <= corners.max.x && p.y >= corners.min.y &&
                         p.y <= corners.max.y,
                     qPrintable(QStringLiteral("%1 %2 outside, ").arg(p.x, 0, 'g', 17).arg(p.y, 0, 'g', 17) +
                                what));
        }
    }
    QVERIFY2(tested > 100, qPrintable(QString::number(tested)));
}

void TestItemPrinting::spiralNeedsPositiveWidth_data()
{
    QTest::addColumn<double>("width");
    QTest::newRow("zero") << 0.0;
    QTest::newRow("negative") << -100.0;
    QTest::newRow("nan") << std::nan("");
    QTest::newRow("infinite") << HUGE_VAL;
}

void TestItemPrinting::spiralNeedsPositiveWidth()
{
    QFETCH(double, width);
    QVERIFY(spiralFillPath({{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}}, width).isEmpty());
    QVERIFY(spiralFillPath({{0, 0}, {1000, 0}}, 100).isEmpty());
}

void TestItemPrinting::lowestVertexAndTurns()
{
    QCOMPARE(lowestVertex({{5, 3}, {2, 1}, {0, 1}, {7, 9}}), Coordinate(0, 1));
    QVERIFY(!lowestVertex({}).isSet());
    QCOMPARE(cornerTurns({0, 0}, {1, 0}, {2, 0}), 0.0);
    QVERIFY(cornerTurns({0, 0}, {1, 0}, {1, 1}) != 0.0);
}

void TestItemPrinting::itemPrintOperations()
{
    Recorder recorder;
    PointItem point;
    point.setPosition(Coordinate(10, 20));
    point.setDuration(250);
    printItem(&point, &recorder);
    QCOMPARE(recorder.calls, QStringList({"moveTo (10,20)", "activate 0.25"}));

    recorder.calls.clear();
    PauseItem pause;
    printItem(&pause, &recorder);
    QVERIFY(recorder.calls.isEmpty());

    PolygonItem outline;
    outline.setVertices({{0, 0}, {1000, 0}, {1000, 1000}});
    outline.setProperty("filled", false);
    outline.setProperty("closed", false);
    recorder.calls.clear();
    printItem(&outline, &recorder);
    QCOMPARE(recorder.calls, QStringList({"moveTo (0,0)", "lineTo (1000,0)", "lineTo (1000,1000)"}));
    outline.setProperty("closed", true);
    recorder.calls.clear();
    printItem(&outline, &recorder);
    QCOMPARE(recorder.calls.size(), 4);
    QCOMPARE(recorder.calls.last(), QStringLiteral("lineTo (0,0)"));
}

void TestItemPrinting::filledPolygonPrintsOneSpiralPerPart()
{
    // An L whose partition lists the upper-left square first, (0,1000) being its lowest
    // vertex, and the right-hand bar second, reaching down to (1000,0): the bar prints first.
    const QList<Coordinate> l{{0, 2000}, {0, 1000}, {1000, 1000}, {1000, 0}, {2000, 0}, {2000, 2000}};
    const QList<QList<Coordinate>> parts = PolygonItem::convexParts(l);
    QCOMPARE(parts.size(), 2);
    QCOMPARE(lowestVertex(parts[0].toVector()), Coordinate(0, 1000));
    QCOMPARE(lowestVertex(parts[1].toVector()), Coordinate(1000, 0));
    QStringList expected;
    for (int i : {1, 0}) {
        const QVector<Coordinate> spiral = spiralFillPath(removeCollinearVertices(parts[i].toVector()), 200);
        QVERIFY(spiral.size() > 10);
        for (int k = 0; k < spiral.size(); ++k)
            expected << (k == 0 ? "moveTo " : "lineTo ") + spiral[k].toString();
    }
    Recorder recorder;
    PolygonItem item;
    item.setVertices(l);
    printItem(&item, &recorder);
    QCOMPARE(recorder.calls, expected);
    QCOMPARE(recorder.moves, 2);
    QVERIFY(recorder.calls.first().startsWith("moveTo (2000,0"));

    // A failed path ends the polygon: no further part.
    Recorder failing;
    failing.failAfterMoves = 0;
    printFilledPolygon(l, &failing);
    QCOMPARE(failing.moves, 1);

    // No positive width: nothing printed, with a warning, and no endless loop.
    Recorder dry(0);
    printFilledPolygon(l, &dry);
    QVERIFY(dry.calls.isEmpty());
}

VELLACOR_TEST_MAIN(TestItemPrinting)
#include "tst_itemprinting.moc"
