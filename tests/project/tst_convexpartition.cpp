// Convex partition: the worked shapes, and invariants over random and large polygons (every
// part convex and counter-clockwise, made of the polygon's vertices, areas adding up).
#include "convexpartition.h"
#include "polygonitem.h"
#include "testenvironment.h"

#include <QElapsedTimer>
#include <QRandomGenerator>

#include <cmath>

using Ring = QList<QPointF>;
using Rings = QList<Ring>;
// Registers the type with Qt's meta-object system so that it can be a test data column. The macro
// specialises a Qt template, so it has to stand outside the unnamed namespace below.
Q_DECLARE_METATYPE(Ring)
Q_DECLARE_METATYPE(Rings)

namespace {
// The Z is the same for the whole ring; it lets a test pass a height through while comparing
// outlines alone.
QList<Coordinate> coordinates(const Ring &ring, double z = 0)
{
    QList<Coordinate> list;
    for (const QPointF &p : ring)
        list.append(Coordinate(p.x(), p.y(), z));
    return list;
}

// Drops Z but keeps the order of parts and of vertices, so comparing two results also compares
// where each part starts.
Rings rings(const QList<QList<Coordinate>> &parts)
{
    Rings result;
    for (const auto &part : parts) {
        Ring ring;
        for (const Coordinate &c : part)
            ring.append(QPointF(c.x, c.y));
        result.append(ring);
    }
    return result;
}

// Shoelace formula: positive for a counter-clockwise ring, negative for a clockwise one. For (0,
// 0), (100, 0), (50, 80) the sum is 100 * 80 = 8000 and the area 4000. The modulo closes the ring
// from the last vertex to the first.
double signedArea(const QList<Coordinate> &ring)
{
    double sum = 0;
    for (int i = 0; i < ring.size(); ++i) {
        const Coordinate &a = ring[i], &b = ring[(i + 1) % ring.size()];
        sum += a.x * b.y - a.y * b.x;
    }
    return sum / 2;
}

// Teeth of width 10 and gaps of width 10 whose floor is at y = 100, on a base from y = 0.
QList<Coordinate> comb(int teeth)
{
    // Gives 4 * teeth vertices, counter-clockwise. Two teeth make a base 30 wide and eight
    // vertices.
    const double length = 20.0 * teeth - 10;
    QList<Coordinate> ring{{0, 0}, {length, 0}};
    // Runs from the right tooth to the left, since the base has just been drawn from left to
    // right.
    for (int i = teeth - 1; i >= 0; --i) {
        ring.append(Coordinate(20.0 * i + 10, 1000));
        ring.append(Coordinate(20.0 * i, 1000));
        // The leftmost tooth has no gap beside it; the ring closes down its left side to (0, 0).
        if (i > 0) {
            ring.append(Coordinate(20.0 * i, 100));
            ring.append(Coordinate(20.0 * i - 10, 100));
        }
    }
    return ring;
}

// Gives 2 * spikes vertices, counter-clockwise. Even ones are the tips at radius 1000, odd ones
// the notches at 400.
QList<Coordinate> star(int spikes)
{
    QList<Coordinate> ring;
    for (int i = 0; i < 2 * spikes; ++i) {
        const double angle = M_PI * i / spikes;
        const double radius = i % 2 ? 400 : 1000;
        ring.append(Coordinate(radius * std::cos(angle), radius * std::sin(angle)));
    }
    return ring;
}

// A band winding outwards: the inner edge, then the outer edge back.
QList<Coordinate> spiral(int vertices)
{
    const int half = vertices / 2;
    QList<Coordinate> inner, outer;
    for (int i = 0; i < half; ++i) {
        const double angle = 0.1 * i;
        // The radius grows by 30 per radian, about 188 per turn, while the band is 15 wide, so
        // neighbouring turns do not touch.
        const double r = 100 + 30 * angle;
        inner.append(Coordinate(r * std::cos(angle), r * std::sin(angle)));
        // Prepending reverses the outer edge, so the ring goes out along the inside and comes back
        // along the outside. The band lies to the right of that path, which makes this polygon
        // clockwise, unlike the comb and the star.
        outer.prepend(Coordinate((r + 15) * std::cos(angle), (r + 15) * std::sin(angle)));
    }
    return inner + outer;
}

// A star-shaped (hence simple) polygon with random radii at sorted random angles.
QList<Coordinate> randomPolygon(QRandomGenerator &random, int n)
{
    // Jittered angles leave no gap of half a turn, so the outline winds once round the origin.
    QList<double> angles;
    // Needs n of at least 4. The jitter stays below 0.8 of a step, so the angles keep rising and a
    // gap stays below 1.8 steps: under 162 degrees for n = 4, but up to 216 for n = 3.
    for (int i = 0; i < n; ++i)
        angles.append(2 * M_PI * (i + random.bounded(0.8)) / n);
    QList<Coordinate> ring;
    for (double angle : angles) {
        const double r = 50 + random.bounded(1000);
        // Whole micrometres, as pattern files give them, so that equal points really are equal.
        ring.append(Coordinate(std::round(r * std::cos(angle)), std::round(r * std::sin(angle))));
    }
    // About half of the polygons come out clockwise, so the partition has to normalise the
    // orientation itself.
    if (random.bounded(2))
        std::reverse(ring.begin(), ring.end());
    return ring;
}

// A failing QVERIFY returns from this helper alone, not from the test that called it; a caller
// that loops has to ask QTest::currentTestFailed().
void checkInvariants(const QList<Coordinate> &polygon, const QList<QList<Coordinate>> &parts)
{
    QVERIFY(!parts.isEmpty());
    QSet<QPair<double, double>> vertices;
    int reflex = 0;
    // Turns the sign of the corner test round for clockwise input, where a convex corner gives a
    // negative cross product.
    const double orientation = signedArea(polygon) > 0 ? 1 : -1;
    for (int i = 0; i < polygon.size(); ++i) {
        vertices.insert({polygon[i].x, polygon[i].y});
        const Coordinate &a = polygon[(i + polygon.size() - 1) % polygon.size()], &b = polygon[i],
                         &c = polygon[(i + 1) % polygon.size()];
        if (orientation * ((c.y - a.y) * (b.x - a.x) - (c.x - a.x) * (b.y - a.y)) < 0)
            ++reflex;
    }
    double total = 0;
    for (const auto &part : parts) {
        QVERIFY(part.size() >= 3);
        // Rules out parts that are clockwise or have no area.
        QVERIFY(signedArea(part) > 0);
        for (int i = 0; i < part.size(); ++i) {
            const Coordinate &a = part[(i + part.size() - 1) % part.size()], &b = part[i],
                             &c = part[(i + 1) % part.size()];
            // Zero passes here, so a straight corner is accepted; checkCover is stricter.
            QVERIFY2((c.y - a.y) * (b.x - a.x) - (c.x - a.x) * (b.y - a.y) >= 0, "reflex corner in a part");
            // Exact comparison works because the partition hands on the polygon's own vertices and
            // computes no new points.
            QVERIFY(vertices.contains({b.x, b.y}));
            QCOMPARE(b.z, 0.0);
        }
        total += signedArea(part);
    }
    const double area = std::fabs(signedArea(polygon));
    // The tolerance is relative to the area, since summing thousands of parts rounds a little.
    // Equal sums alone would not reveal an overlap offset by a hole, which is what checkCover
    // looks for.
    QVERIFY2(std::fabs(total - area) <= 1e-9 * area,
             qPrintable(QStringLiteral("%1 vs %2").arg(total).arg(area)));
    // Every diagonal left is needed by a reflex vertex, and each reflex vertex needs at most two.
    QVERIFY(parts.size() <= 2 * reflex + 1);
}
// The parts cover the polygon exactly once, checked along horizontal lines through it: on each
// line the parts' spans (each part is convex, so one span) may touch but not overlap, and joined
// they are the polygon's inside spans (even-odd crossings of its outline). Every part convex
// with no straight corner.
void checkCover(const QList<Coordinate> &polygon, const QList<QList<Coordinate>> &parts)
{
    for (const auto &part : parts) {
        for (int i = 0; i < part.size(); ++i) {
            const Coordinate &a = part[(i + part.size() - 1) % part.size()], &b = part[i],
                             &c = part[(i + 1) % part.size()];
            QVERIFY2((c.y - a.y) * (b.x - a.x) - (c.x - a.x) * (b.y - a.y) > 0,
                     "a part with a reflex or straight corner");
        }
    }
    double minY = polygon[0].y, maxY = minY, minX = polygon[0].x, maxX = minX;
    for (const Coordinate &c : polygon) {
        minY = std::min(minY, c.y), maxY = std::max(maxY, c.y);
        minX = std::min(minX, c.x), maxX = std::max(maxX, c.x);
    }
    // Scaled to the width of the polygon, because crossings are interpolated and two parts sharing
    // an edge may differ in the last digits.
    const double tolerance = 1e-9 * (maxX - minX);
    const auto crossings = [](const QList<Coordinate> &ring, double y) {
        QVector<double> xs;
        for (int i = 0; i < ring.size(); ++i) {
            const Coordinate &p = ring[i], &q = ring[(i + 1) % ring.size()];
            // One end counts as above only when strictly higher than y. A horizontal edge is thus
            // skipped, which also avoids dividing by zero, and a vertex lying on the line is not
            // counted twice where the outline passes through it.
            if ((p.y > y) != (q.y > y))
                xs.append(p.x + (y - p.y) * (q.x - p.x) / (q.y - p.y));
        }
        std::sort(xs.begin(), xs.end());
        return xs;
    };
    const int lines = 257;
    for (int k = 0; k < lines; ++k) {
        // Samples the middle of each of the 257 bands, so no line runs along the top or bottom of
        // the polygon.
        const double y = minY + (k + 0.5) * (maxY - minY) / lines;
        const QVector<double> inside = crossings(polygon, y);
        QCOMPARE(inside.size() % 2, 0);
        QVector<QPair<double, double>> spans;
        for (const auto &part : parts) {
            const QVector<double> xs = crossings(part, y);
            // A part that the line misses adds no span. A convex part is crossed on two sides, so
            // first and last are its ends.
            if (!xs.isEmpty())
                spans.append({xs.first(), xs.last()});
        }
        // Sorted by left end, the spans can be joined in one pass that looks at the last joined
        // end alone.
        std::sort(spans.begin(), spans.end());
        QVector<double> joined;
        for (const auto &span : spans) {
            if (!joined.isEmpty()) {
                QVERIFY2(span.first >= joined.last() - tolerance,
                         qPrintable(QStringLiteral("parts overlap at y %1, x %2").arg(y).arg(span.first)));
                // Touching spans become one, as the cut between two parts is not an edge of the
                // polygon. The larger end is kept because rounding may leave the new span ending a
                // little earlier.
                if (span.first <= joined.last() + tolerance) {
                    joined.last() = std::max(joined.last(), span.second);
                    continue;
                }
            }
            joined << span.first << span.second;
        }
        // A missing part leaves a gap here and so too many ends, or too few. At half height a comb
        // of five teeth gives ten.
        QCOMPARE(joined.size(), inside.size());
        for (int i = 0; i < joined.size(); ++i)
            QVERIFY2(
                std::fabs(joined[i] - inside[i]) <= tolerance,
                qPrintable(QStringLiteral("at y %1: %2 against %3").arg(y).arg(joined[i]).arg(inside[i])));
    }
}
} // namespace

// A plain transcription of the partition, without the edge index, the point grid or the
// merge bookkeeping of the real one: both must give the same parts in the same order.
namespace reference {
using Points = QVector<QPointF>;
// QPointF's own == allows a tolerance; matching edges and duplicate vertices calls for exact
// equality.
bool same(const QPointF &a, const QPointF &b)
{
    return a.x() == b.x() && a.y() == b.y();
}
// Twice the signed area of the triangle, positive for a left turn at p2. (0, 0), (10, 0), (10, 10)
// gives 100.
double turn(const QPointF &p1, const QPointF &p2, const QPointF &p3)
{
    return (p3.y() - p1.y()) * (p2.x() - p1.x()) - (p3.x() - p1.x()) * (p2.y() - p1.y());
}
bool convex(const QPointF &a, const QPointF &b, const QPointF &c)
{
    return turn(a, b, c) > 0;
}
// Straight: on one line, the second edge running on in the first one's direction.
bool convexOrStraight(const QPointF &a, const QPointF &b, const QPointF &c)
{
    // A zero turn also arises when the path doubles back. For (0, 0), (10, 0), (5, 0) the dot
    // product is 10 * -5, below zero, so that corner is refused.
    const double t = turn(a, b, c);
    return t > 0 || (t == 0 && QPointF::dotProduct(b - a, c - b) > 0);
}
// Expects a counter-clockwise triangle. A point on an edge counts as inside, so a vertex touching
// a candidate ear blocks it.
bool inside(const QPointF &t1, const QPointF &t2, const QPointF &t3, const QPointF &p)
{
    return !convex(t1, p, t2) && !convex(t2, p, t3) && !convex(t3, p, t1);
}
// One vertex of a ring linked by index. Clipping an ear marks it inactive and joins its neighbours
// to each other, so indices stay valid throughout.
struct V
{
    bool active = true, isConvex = false, ear = false;
    QPointF p;
    // Holds the cosine of the corner's angle, not the angle: a larger value means a sharper
    // corner.
    double angle = 0;
    int prev = 0, next = 0;
};
// Two equal neighbouring points give a zero vector instead of a division by zero, and so a cosine
// of 0.
QPointF unit(const QPointF &v)
{
    const double l = std::sqrt(v.x() * v.x() + v.y() * v.y());
    return l == 0 ? QPointF(0, 0) : v / l;
}
// Recomputes the corner from its current neighbours, so it has to run again whenever prev or next
// changes.
void update(V &v, const QVector<V> &all)
{
    const QPointF a = all[v.prev].p, b = all[v.next].p;
    v.isConvex = convex(a, v.p, b);
    const QPointF u1 = unit(a - v.p), u2 = unit(b - v.p);
    v.angle = u1.x() * u2.x() + u1.y() * u2.y();
    v.ear = v.isConvex;
    if (!v.isConvex)
        return;
    // Vertices already clipped are tested as well. Points lying exactly on one of the three
    // corners are skipped by position rather than index, so duplicates of a corner do not block
    // the ear.
    for (const V &u : all) {
        if (same(u.p, v.p) || same(u.p, a) || same(u.p, b))
            continue;
        if (inside(a, v.p, b, u.p)) {
            v.ear = false;
            return;
        }
    }
}
// Clips n - 3 ears and adds the triangle that remains, n - 2 in total. On failure the triangles
// found so far stay in out, so the caller has to discard them.
bool triangulate(const Points &pts, QList<Points> &out)
{
    const int n = pts.size();
    if (n < 3)
        return false;
    if (n == 3) {
        out.append(pts);
        return true;
    }
    QVector<V> all(n);
    for (int i = 0; i < n; ++i) {
        all[i].p = pts[i];
        all[i].prev = (i + n - 1) % n;
        all[i].next = (i + 1) % n;
    }
    // A second loop, because update() reads the points of other vertices and these must be filled
    // in first.
    for (int i = 0; i < n; ++i)
        update(all[i], all);
    for (int k = 0; k < n - 3; ++k) {
        int ear = -1;
        for (int i = 0; i < n; ++i) {
            // The sharpest ear wins, and the strict comparison leaves a tie to the lowest index.
            // The order of the triangles, and later of the parts, depends on this.
            if (all[i].active && all[i].ear && (ear < 0 || all[i].angle > all[ear].angle))
                ear = i;
        }
        if (ear < 0)
            return false;
        out.append({all[all[ear].prev].p, all[ear].p, all[all[ear].next].p});
        all[ear].active = false;
        all[all[ear].prev].next = all[ear].next;
        all[all[ear].next].prev = all[ear].prev;
        // Three vertices are left after this round, and they form the last triangle whether or not
        // they are ears.
        if (k == n - 4)
            break;
        // Clipping changes the corners of the two neighbours alone. The rest keep their flags,
        // since update() looks at clipped vertices too.
        update(all[all[ear].prev], all);
        update(all[all[ear].next], all);
    }
    for (int i = 0; i < n; ++i) {
        if (all[i].active) {
            out.append({all[all[i].prev].p, all[i].p, all[all[i].next].p});
            break;
        }
    }
    return true;
}
// Triangulates, then lets each part in turn absorb later ones across a shared edge while the
// result stays convex. An empty list means too few points or no ear to clip.
QList<Points> partition(Points pts)
{
    PartitionPolygon polygon;
    polygon.points = pts;
    // The turn tests below read a positive value as convex, which holds for counter-clockwise
    // points.
    polygon.setOrientation(1);
    pts = polygon.points;
    const int n = pts.size();
    if (n < 3)
        return {};
    bool reflex = false;
    for (int i = 0; i < n; ++i)
        reflex = reflex || turn(pts[(i + n - 1) % n], pts[i], pts[(i + 1) % n]) < 0;
    // Straight corners are not reflex, so such a polygon is returned whole with those vertices
    // still in it.
    if (!reflex)
        return {pts};
    QList<Points> list;
    if (!triangulate(pts, list))
        return {};
    for (int i1 = 0; i1 < list.size(); ++i1) {
        for (int i11 = 0; i11 < list[i1].size(); ++i11) {
            // A copy, since the entry in the list is replaced once a merge succeeds.
            const Points p1 = list[i1];
            const int n1 = p1.size(), i12 = (i11 + 1) % n1;
            int i2 = -1, i21 = -1;
            for (int j = i1 + 1; j < list.size() && i2 < 0; ++j) {
                for (int e = 0; e < list[j].size(); ++e) {
                    // Both parts run counter-clockwise, so the edge they share appears in the
                    // other one with its ends swapped.
                    if (same(list[j][e], p1[i12]) && same(list[j][(e + 1) % list[j].size()], p1[i11])) {
                        i2 = j;
                        i21 = e;
                        break;
                    }
                }
            }
            if (i2 < 0)
                continue;
            const Points p2 = list[i2];
            const int n2 = p2.size(), i22 = (i21 + 1) % n2;
            const QPointF a0 = p1[(i11 + n1 - 1) % n1], a3 = p1[(i12 + 1) % n1];
            const QPointF b0 = p2[(i21 + n2 - 1) % n2], b3 = p2[(i22 + 1) % n2];
            // These are the two corners the merge would create, one at each end of the shared
            // edge. If either were reflex or doubled back, the edge has to stay.
            if (!convexOrStraight(a0, p1[i11], b3) || !convexOrStraight(b0, p1[i12], a3))
                continue;
            Points merged;
            // Each loop stops before the last end of the shared edge, so both ends appear once:
            // p1[i12] at index 0 and p1[i11] at seam. Two triangles give 2 + 2 = 4 vertices.
            for (int k = i12; k != i11; k = (k + 1) % n1)
                merged.append(p1[k]);
            const int seam = merged.size();
            for (int k = i22; k != i21; k = (k + 1) % n2)
                merged.append(p2[k]);
            // A straight corner is no corner: its vertex goes.
            if (!convex(a0, p1[i11], b3) && merged.size() > 3)
                merged.removeAt(seam);
            // Comes after the removal at seam, as taking out index 0 first would shift that
            // position by one. The size check keeps at least three vertices.
            if (!convex(b0, p1[i12], a3) && merged.size() > 3)
                merged.removeAt(0);
            // i2 is greater than i1, so removing it does not move the part being grown.
            list.removeAt(i2);
            list[i1] = merged;
            // The grown part has new edges, so the search starts again; the loop's increment
            // brings this back to 0.
            i11 = -1;
        }
    }
    return list;
}
} // namespace reference

class TestConvexPartition : public QObject
{
    Q_OBJECT
private slots:
    void shapes_data()
    {
        QTest::addColumn<Ring>("polygon");
        QTest::addColumn<Rings>("parts");
        QTest::newRow("convex ccw") << Ring{{0, 0}, {100, 0}, {50, 80}}
                                    << Rings{{{0, 0}, {100, 0}, {50, 80}}};
        // Clockwise input comes back reversed as a whole, so the output starts with the last
        // vertex given.
        QTest::newRow("square given clockwise") << Ring{{0, 0}, {0, 100}, {100, 100}, {100, 0}}
                                                << Rings{{{100, 0}, {100, 100}, {0, 100}, {0, 0}}};
        // The one reflex corner is (100, 100). The diagonal from there to (0, 0) settles it and
        // leaves two quadrilaterals.
        QTest::newRow("L hexagon") << Ring{{0, 0}, {200, 0}, {200, 100}, {100, 100}, {100, 200}, {0, 200}}
                                   << Rings{{{0, 0}, {200, 0}, {200, 100}, {100, 100}},
                                            {{0, 200}, {0, 0}, {100, 100}, {100, 200}}};
        // The same outline as the row above in reverse, so after normalising it must give
        // identical parts.
        QTest::newRow("L hexagon clockwise")
            << Ring{{0, 200}, {100, 200}, {100, 100}, {200, 100}, {200, 0}, {0, 0}}
            << Rings{{{0, 0}, {200, 0}, {200, 100}, {100, 100}}, {{0, 200}, {0, 0}, {100, 100}, {100, 200}}};
        QTest::newRow("collinear") << Ring{{0, 0}, {50, 0}, {100, 0}} << Rings{{{0, 0}, {50, 0}, {100, 0}}};
        QTest::newRow("two vertices") << Ring{{0, 0}, {100, 0}} << Rings{};
        QTest::newRow("one vertex") << Ring{{0, 0}} << Rings{};
        QTest::newRow("empty") << Ring{} << Rings{};
        QTest::newRow("not finite") << Ring{{0, 0}, {100, 0}, {qQNaN(), 50}, {100, 100}, {0, 100}} << Rings{};
        QTest::newRow("infinite") << Ring{{0, 0}, {100, 0}, {50, 10}, {qInf(), 100}, {0, 100}} << Rings{};
        // Self-intersecting: every convex corner has a vertex on or inside its ear.
        QTest::newRow("no ear") << Ring{{200, 50}, {150, 200}, {150, 50}, {150, 100}, {200, 100}} << Rings{};
    }
    void shapes()
    {
        QFETCH(Ring, polygon);
        QFETCH(Rings, parts);
        // The Z of 50 must not influence the outlines, and both entry points must agree on the
        // order of parts as well.
        QCOMPARE(rings(PolygonItem::convexParts(coordinates(polygon, 50))), parts);
        QCOMPARE(rings(convexPartition(coordinates(polygon))), parts);
    }

    void orientation()
    {
        PartitionPolygon polygon;
        polygon.points = {{0, 0}, {0, 100}, {100, 100}};
        QCOMPARE(polygon.orientation(), -1);
        polygon.setOrientation(1);
        // The whole list is reversed, so the first vertex becomes the last.
        QCOMPARE(polygon.points, QVector<QPointF>({{100, 100}, {0, 100}, {0, 0}}));
        QCOMPARE(polygon.orientation(), 1);
        PartitionPolygon flat;
        flat.points = {{0, 0}, {10, 0}, {20, 0}};
        QCOMPARE(flat.orientation(), 0);
        // Points on one line have orientation 0, and asking for a direction leaves them in their
        // order.
        flat.setOrientation(-1);
        QCOMPARE(flat.points, QVector<QPointF>({{0, 0}, {10, 0}, {20, 0}}));
    }

    void triangulation()
    {
        PartitionPolygon square;
        square.points = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
        QList<PartitionPolygon> triangles;
        QVERIFY(triangulateEarClipping(square, triangles));
        QCOMPARE(triangles.size(), 2);
        // All four corners are equally sharp: the first ear in index order is clipped.
        QCOMPARE(triangles[0].points, QVector<QPointF>({{0, 100}, {0, 0}, {100, 0}}));
        // With (0, 0) clipped, the lowest index left is (100, 0). The last triangle is written
        // from its predecessor on, hence the start at (0, 100).
        QCOMPARE(triangles[1].points, QVector<QPointF>({{0, 100}, {100, 0}, {100, 100}}));
        QList<PartitionPolygon> none;
        PartitionPolygon line;
        line.points = {{0, 0}, {1, 1}};
        QVERIFY(!triangulateEarClipping(line, none));
        QVERIFY(!convexPartitionHM(line, none));
        QVERIFY(none.isEmpty());
    }

    void randomPolygons()
    {
        // A fixed seed gives the same polygons on every run, so a failure can be repeated.
        QRandomGenerator random(20261231);
        for (int round = 0; round < 300; ++round) {
            const QList<Coordinate> polygon = randomPolygon(random, 4 + int(random.bounded(60)));
            const auto parts = convexPartition(polygon);
            checkInvariants(polygon, parts);
            // The checks return from their helper only; without this the loop would go on and the
            // polygon at fault would not be printed.
            if (QTest::currentTestFailed()) {
                qWarning() << "polygon" << polygon;
                return;
            }
        }
    }

    // Coarse grids make duplicate, collinear and touching vertices; loose random outlines make
    // self-intersections. The partition must still be the one the plain algorithm gives.
    void sameAsPlainAlgorithm()
    {
        // Self-intersecting outlines in which a triangle that one edge of the growing part
        // turned down is merged later through another edge, so that edge stands to be checked
        // again.
        const QList<QList<Coordinate>> twice{
            {{0, 40}, {30, 30}, {50, 0}, {30, 0}, {30, 10}, {40, 30}, {0, 30}},
            {{10, 40}, {20, 40}, {30, 40}, {20, 10}, {40, 10}, {40, 0}, {30, 10}},
            {{20, 30}, {0, 10}, {10, 0}, {10, 10}, {0, 20}, {20, 20}}};
        QRandomGenerator random(7);
        int partitioned = 0;
        for (int round = 0; round < 3000 + twice.size(); ++round) {
            const int n = 3 + int(random.bounded(14));
            // Between 2 and 7 positions each way. Sixteen vertices on a 2 by 2 grid share four
            // points, so duplicates are certain there.
            const int grid = 2 + int(random.bounded(6));
            QList<Coordinate> polygon;
            // The last three rounds take the fixed outlines, after the random ones.
            if (round >= 3000) {
                polygon = twice.at(round - 3000);
            } else if (round % 2) {
                for (int i = 0; i < n; ++i)
                    polygon.append(Coordinate(random.bounded(grid) * 10.0, random.bounded(grid) * 10.0));
            } else {
                polygon = randomPolygon(random, 4 + n);
                for (Coordinate &c : polygon)
                    c = Coordinate(std::round(c.x / 200) * 200, std::round(c.y / 200) * 200);
            }
            reference::Points points;
            for (const Coordinate &c : polygon)
                points.append(QPointF(c.x, c.y));
            Rings expected;
            for (const auto &part : reference::partition(points))
                expected.append(Ring(part.begin(), part.end()));
            const Rings actual = rings(convexPartition(polygon));
            // Compared by hand first, so that the polygon is logged before QCOMPARE leaves the
            // test.
            if (actual != expected) {
                qWarning() << "polygon" << polygon;
                QCOMPARE(actual, expected);
            }
            partitioned += actual.isEmpty() ? 0 : 1;
        }
        // Two empty results also count as equal, so enough rounds must have produced parts for the
        // comparison to mean something.
        QVERIFY(partitioned > 1000);
    }

    // Comb, star and spiral at 100, 1,000 and 5,000 vertices: parts convex, covering the
    // polygon once. The comb's gaps all end on one line: its fewest parts are one per tooth and
    // one for the base, through the straight corners where the gaps meet it.
    void families_data()
    {
        QTest::addColumn<QList<Coordinate>>("polygon");
        QTest::addColumn<int>("fewestParts"); // 0: not known
        for (int n : {100, 1000, 5000}) {
            // A comb has four vertices per tooth and a star two per spike, so each family gets n
            // vertices.
            QTest::addRow("comb %d", n) << comb(n / 4) << n / 4 + 1;
            QTest::addRow("star %d", n) << star(n / 2) << 0;
            QTest::addRow("spiral %d", n) << spiral(n) << 0;
        }
        // Five teeth and the base make six parts.
        QTest::newRow("comb 20") << comb(5) << 6;
    }
    void families()
    {
        QFETCH(QList<Coordinate>, polygon);
        QFETCH(int, fewestParts);
        QElapsedTimer timer;
        timer.start();
        const auto parts = convexPartition(polygon);
        // The time is logged for information; no limit is checked.
        qInfo("%d vertices, %d parts, %lld ms", int(polygon.size()), int(parts.size()), timer.elapsed());
        checkInvariants(polygon, parts);
        checkCover(polygon, parts);
        if (fewestParts > 0)
            QCOMPARE(parts.size(), fewestParts);
    }
};

VELLACOR_TEST_MAIN(TestConvexPartition)
#include "tst_convexpartition.moc"
