#include "itemprinting.h"

#include "boundingbox.h"
#include "itemprinter.h"
#include "polygonitem.h"

#include <QDebug>
#include <QPair>

#include <algorithm>
#include <cmath>
#include <deque>

namespace ItemPrinting {

namespace {

double length(const Coordinate &v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

double dot(const Coordinate &a, const Coordinate &b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Coordinate cross(const Coordinate &a, const Coordinate &b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

Coordinate unit(const Coordinate &v)
{
    const double l = length(v);
    if (!(l > 0.01))
        return {0, 0, 0};
    return v * (1.0 / l);
}

// Whether c lies on the closed segment from a to b, within the tolerance.
bool onSegment(const Coordinate &a, const Coordinate &b, const Coordinate &c, double tolerance)
{
    const Coordinate ab = b - a;
    const Coordinate ac = c - a;
    const double l = length(ab);
    if (!(l > 0.01))
        return length(ac) <= tolerance;
    const double t = dot(ac, ab) / l;
    if (t < -tolerance || t > l + tolerance)
        return false;
    return length(cross(ab, ac)) / l <= tolerance;
}

bool isFinite(const Coordinate &c)
{
    return std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.z);
}

} // namespace

Coordinate lowestVertex(const QVector<Coordinate> &points)
{
    Coordinate lowest;
    bool first = true;
    for (const Coordinate &p : points) {
        if (first || p.y < lowest.y || (p.y == lowest.y && p.x < lowest.x)) {
            lowest = p;
            first = false;
        }
    }
    return lowest;
}

double cornerTurns(const Coordinate &previous, const Coordinate &point, const Coordinate &next)
{
    const Coordinate a = previous - point;
    const Coordinate b = next - point;
    return a.x * b.y - a.y * b.x;
}

QVector<Coordinate> removeCollinearVertices(const QVector<Coordinate> &points)
{
    const int n = points.size();
    if (n <= 2)
        return points;

    // Start from the point that stands out most from the line between its nearest distinct
    // neighbours: a true corner, so it is always kept.
    const auto distinctNeighbour = [&](int i, int step) {
        int j = i;
        for (int k = 1; k < n; ++k) {
            j = (j + step + n) % n;
            if (length(points[j] - points[i]) > 0.01)
                return j;
        }
        return j;
    };
    int anchor = 0;
    double best = -1;
    for (int i = 0; i < n; ++i) {
        const Coordinate &a = points[distinctNeighbour(i, -1)];
        const Coordinate &b = points[distinctNeighbour(i, 1)];
        const Coordinate ab = b - a;
        const double l = length(ab);
        const double deviation = l > 0.01 ? length(cross(ab, points[i] - a)) / l : length(points[i] - a);
        if (deviation > best) {
            best = deviation;
            anchor = i;
        }
    }

    QVector<bool> keep(n, false);
    keep[anchor] = true;
    int lastKept = anchor;
    QVector<int> run; // points dropped since lastKept
    for (int step = 1; step < n; ++step) {
        const int i = (anchor + step) % n;
        const int next = (i + 1) % n;
        const Coordinate &a = points[lastKept];
        const Coordinate &b = points[next];
        const Coordinate &c = points[i];
        bool drop = length(c - a) <= 0.01; // a doubled point
        if (!drop && onSegment(a, b, c, CollinearTolerance)) {
            drop = std::all_of(run.cbegin(), run.cend(),
                               [&](int r) { return onSegment(a, b, points[r], CollinearTolerance); });
        }
        if (drop) {
            run.append(i);
        } else {
            keep[i] = true;
            lastKept = i;
            run.clear();
        }
    }

    QVector<Coordinate> result;
    for (int i = 0; i < n; ++i) {
        if (keep[i])
            result.append(points[i]);
    }
    return result;
}

QVector<EdgeOffset> insetEdgeOffsets(const QVector<Coordinate> &ring, double halfWidth)
{
    QVector<EdgeOffset> offsets;
    const int n = ring.size();
    if (n < 3)
        return offsets;
    offsets.reserve(n);
    for (int k = 0; k < n; ++k) {
        const Coordinate &from = ring[k];
        const Coordinate &corner = ring[(k + 1) % n];
        const Coordinate &after = ring[(k + 2) % n];
        EdgeOffset offset;
        offset.direction = unit(corner - from);

        const Coordinate toFrom = from - corner;
        const Coordinate toAfter = after - corner;
        const double product = length(toFrom) * length(toAfter);
        const double x = product == 0 ? 0 : dot(toFrom, toAfter) / product;
        // a is the sine of the corner angle. The next ring's edge is half a width inside this
        // one only when the turn comes h / a back from the corner, however shallow the corner
        // (with h alone, a fine outline such as a 200-gon would move only h * a inwards per
        // ring). Only a corner that does not turn at all gets h.
        const double a = std::cos(std::fabs(std::acos(std::max(-1.0, std::min(1.0, x))) - M_PI / 2));
        offset.inset = std::fabs(a) < StraightCornerSine ? halfWidth : halfWidth / a;
        offsets.append(offset);
    }
    return offsets;
}

namespace {

// A boundary line of a convex ring with the interior on its left: the half-plane of the ring's
// edge `label` (an index into the outer ring), moved inwards by an offset.
struct Line
{
    Coordinate point;
    Coordinate direction; // unit, in XY
    int label = -1;       // -1: the bounding box that keeps the intersection finite
};

double crossXY(const Coordinate &a, const Coordinate &b)
{
    return a.x * b.y - a.y * b.x;
}

// Whether q lies strictly to the right of the line (outside its half-plane).
bool outside(const Line &line, const Coordinate &q)
{
    return crossXY(line.direction, q - line.point) < -1e-9;
}

Coordinate intersection(const Line &a, const Line &b)
{
    const double d = crossXY(a.direction, b.direction);
    const double t = crossXY(b.point - a.point, b.direction) / d;
    return Coordinate(a.point.x + a.direction.x * t, a.point.y + a.direction.y * t, a.point.z);
}

// A convex ring as the intersection of half-planes: its corners and, per edge (from corner j
// to corner j + 1), the outer edge it lies on.
struct Ring
{
    QVector<Coordinate> corners;
    QVector<int> labels;
    int edgeWithLabel(int label) const { return labels.indexOf(label); }
};

double signedArea(const QVector<Coordinate> &points)
{
    // About the first point: a sliver far from the origin keeps its sign.
    double a = 0;
    if (points.isEmpty())
        return a;
    const Coordinate o = points.first();
    for (int i = 1; i + 1 < points.size(); ++i)
        a += crossXY(points[i] - o, points[i + 1] - o);
    return a / 2;
}

// The outer ring's edges and the frame's as half-planes, in the order of their angles: moving
// an edge inwards keeps its direction, so one sort serves every ring of a spiral.
QVector<Line> sortedByAngle(const QVector<Line> &edges, const QVector<Line> &box)
{
    QVector<QPair<double, Line>> keyed;
    keyed.reserve(edges.size() + box.size());
    for (const QVector<Line> *lines : {&edges, &box}) {
        for (const Line &l : *lines)
            keyed.append({std::atan2(l.direction.y, l.direction.x), l});
    }
    std::stable_sort(
        keyed.begin(), keyed.end(),
        [](const QPair<double, Line> &a, const QPair<double, Line> &b) { return a.first < b.first; });
    QVector<Line> sorted;
    sorted.reserve(keyed.size());
    for (const auto &k : qAsConst(keyed))
        sorted.append(k.second);
    return sorted;
}

// The outer ring's edges as half-planes, moved inwards by offset, intersected (sortedByAngle's
// lines: the ring's edges and the frame's). Empty when nothing of the ring lies that far
// inside, or when rounding puts a corner outside the outer ring's frame.
Ring insetRing(const QVector<Line> &sorted, const BoundingBox &frame, double offset)
{
    QVector<Line> lines = sorted;
    for (Line &l : lines) {
        if (l.label >= 0)
            l.point = l.point + Coordinate(-l.direction.y, l.direction.x, 0) * offset;
    }
    std::deque<Line> dq;
    for (const Line &l : qAsConst(lines)) {
        while (dq.size() >= 2 && outside(l, intersection(dq[dq.size() - 1], dq[dq.size() - 2])))
            dq.pop_back();
        while (dq.size() >= 2 && outside(l, intersection(dq[0], dq[1])))
            dq.pop_front();
        if (!dq.empty() && std::fabs(crossXY(l.direction, dq.back().direction)) < 1e-12) {
            if (l.direction.x * dq.back().direction.x + l.direction.y * dq.back().direction.y < 0)
                return {}; // opposite half-planes that no longer overlap
            if (!outside(l, dq.back().point))
                continue; // the kept line is already the tighter one
            dq.pop_back();
        }
        dq.push_back(l);
    }
    while (dq.size() >= 3 && outside(dq[0], intersection(dq[dq.size() - 1], dq[dq.size() - 2])))
        dq.pop_back();
    while (dq.size() >= 3 && outside(dq[dq.size() - 1], intersection(dq[0], dq[1])))
        dq.pop_front();
    const int n = int(dq.size());
    if (n < 3)
        return {};
    Ring ring;
    for (int j = 0; j < n; ++j) {
        const Line &previous = dq[(j + n - 1) % n];
        const Line &current = dq[j];
        ring.corners.append(intersection(previous, current));
        ring.labels.append(current.label);
    }
    if (!(signedArea(ring.corners) > 0) || ring.labels.contains(-1))
        return {};
    // Nearly opposite edges of a sliver meet far away in rounding: such a ring is no ring.
    const double slack = 1e-9 * (1 + frame.max.x - frame.min.x + frame.max.y - frame.min.y);
    for (int j = 0; j < n; ++j) {
        const Coordinate &c = ring.corners[j];
        if (c.x < frame.min.x - slack || c.x > frame.max.x + slack || c.y < frame.min.y - slack ||
            c.y > frame.max.y + slack)
            return {};
        // A corner of two nearly parallel lines shoots out past its neighbours' lines.
        if (n > 3 && (outside(dq[(j + n - 2) % n], c) || outside(dq[(j + 1) % n], c)))
            return {};
        const Coordinate &b = ring.corners[(j + 1) % n];
        const Coordinate &a = ring.corners[(j + n - 1) % n];
        if (crossXY(c - a, b - c) <
            -1e-9 * (1 + std::hypot(c.x - a.x, c.y - a.y) * std::hypot(b.x - c.x, b.y - c.y)))
            return {};
    }
    return ring;
}

// Where the segment from a to b crosses the line, as the fraction of the way from a; NaN when
// it runs parallel to it.
double crossingFraction(const Coordinate &a, const Coordinate &b, const Line &line)
{
    const Coordinate ab = b - a;
    const double d = crossXY(line.direction, ab);
    if (std::fabs(d) < 1e-12)
        return std::nan("");
    return -crossXY(line.direction, a - line.point) / d;
}

} // namespace

QVector<Coordinate> spiralOutline(const QVector<Coordinate> &ring)
{
    QVector<Coordinate> outer;
    if (ring.size() <= 2)
        return outer;
    for (const Coordinate &p : ring) {
        if (!isFinite(p))
            return {};
        if (outer.isEmpty() || std::hypot(p.x - outer.last().x, p.y - outer.last().y) > 0.01)
            outer.append(p);
    }
    while (outer.size() > 1 &&
           std::hypot(outer.first().x - outer.last().x, outer.first().y - outer.last().y) <= 0.01)
        outer.removeLast();
    if (outer.size() < 3)
        return {};
    if (signedArea(outer) < 0)
        std::reverse(outer.begin() + 1, outer.end());
    if (!(signedArea(outer) > 0))
        return {}; // no area: nothing to fill
    return outer;
}

QVector<Coordinate> spiralFillPath(const QVector<Coordinate> &ring, double featureWidth)
{
    QVector<Coordinate> path;
    if (!(featureWidth > 0) || !std::isfinite(featureWidth))
        return path;
    const double h = featureWidth * 0.5;
    const QVector<Coordinate> outer = spiralOutline(ring);
    if (outer.isEmpty())
        return path;
    const int n = outer.size();
    const double z = outer.first().z;

    QVector<Line> edges;
    BoundingBox extent;
    for (int i = 0; i < n; ++i) {
        const Coordinate a(outer[i].x, outer[i].y, z);
        const Coordinate b(outer[(i + 1) % n].x, outer[(i + 1) % n].y, z);
        edges.append({a, unit(b - a), i});
        extent.unite(a);
    }
    const double span = std::max(extent.max.x - extent.min.x, extent.max.y - extent.min.y);
    // A frame far outside the ring: it never bounds a ring, it only keeps every intersection
    // of the half-planes finite.
    const double m = span + 1;
    const Coordinate lo(extent.min.x - m, extent.min.y - m, z), hi(extent.max.x + m, extent.max.y + m, z);
    const QVector<Line> box{{lo, {1, 0, 0}, -1},
                            {{hi.x, lo.y, z}, {0, 1, 0}, -1},
                            {hi, {-1, 0, 0}, -1},
                            {{lo.x, hi.y, z}, {0, -1, 0}, -1}};
    const QVector<Line> sorted = sortedByAngle(edges, box);

    // The core: the point or segment that lies deepest inside, at the inradius.
    double inside = 0, beyond = span;
    for (int i = 0; i < 200 && beyond - inside > 1e-13 * std::max(1.0, span); ++i) {
        const double middle = 0.5 * (inside + beyond);
        if (insetRing(sorted, extent, middle).corners.isEmpty())
            beyond = middle;
        else
            inside = middle;
    }
    // The last rings found are slivers whose corners carry the rounding of the intersections;
    // the distance from their middle to the nearest edge line is the inradius to the last bit.
    double inradius = inside;
    {
        const Ring deepest = insetRing(sorted, extent, inside);
        if (!deepest.corners.isEmpty()) {
            Coordinate middle(0, 0, z);
            for (const Coordinate &p : deepest.corners)
                middle = middle + Coordinate(p.x, p.y, 0) * (1.0 / deepest.corners.size());
            double nearest = HUGE_VAL;
            for (const Line &e : qAsConst(edges))
                nearest = std::min(nearest, crossXY(e.direction, middle - e.point));
            if (nearest >= inside && nearest <= beyond)
                inradius = nearest;
        }
    }

    // Rings half a width apart, the outline first; a ring closer to the core than a quarter
    // width is left to the core's stroke, which would otherwise draw over it.
    const double passes = std::floor((inradius - 0.5 * h) / h);
    const int lastRing = passes > 1e6 ? 1000000 : std::max(0, int(passes));

    const auto append = [&path](const Coordinate &p) {
        if (!path.isEmpty() && std::hypot(p.x - path.last().x, p.y - path.last().y) <= 0.01)
            return;
        path.append(p);
    };

    Ring current;
    current.corners = outer;
    for (int i = 0; i < n; ++i) {
        current.corners[i].z = z;
        current.labels.append(i);
    }
    path.append(current.corners.first());
    int start = 0; // label of the edge each pass starts on
    for (int k = 0; k <= lastRing; ++k) {
        const int count = current.corners.size();
        int j = current.edgeWithLabel(start);
        if (j < 0) {
            // The start edge has vanished: the next one that still exists takes its place.
            for (int step = 1; step <= n && j < 0; ++step)
                j = current.edgeWithLabel((start + step) % n);
            start = current.labels[j];
        }
        // Round the ring from the end of the start edge to the start of the edge before it.
        // On an inner ring, corners crowding back within a quarter width of the pass's first
        // corner (a ring whose start is about to vanish) end the pass there instead of drawing
        // over it. The outline is drawn whole.
        const int passStart = path.size();
        bool cut = false;
        for (int step = 1; step < count && !cut; ++step) {
            const Coordinate &c = current.corners[(j + step) % count];
            cut = k > 0 && step > 1 && passStart < path.size() &&
                  std::hypot(c.x - path[passStart].x, c.y - path[passStart].y) < 0.5 * h;
            if (!cut)
                append(c);
        }

        const bool toCore = k == lastRing;
        const double nextOffset = toCore ? inradius : (k + 1) * h;
        Ring next = toCore ? Ring() : insetRing(sorted, extent, nextOffset);
        if (!toCore && next.corners.isEmpty())
            break; // rounding: the core comes next after all
        int nextStart = start;
        if (!toCore && next.edgeWithLabel(nextStart) < 0) {
            for (int step = 1; step <= n; ++step) {
                if (next.edgeWithLabel((start + step) % n) >= 0) {
                    nextStart = (start + step) % n;
                    break;
                }
            }
        }
        // The closing edge stops where it meets this pass's start edge moved in to the next
        // ring, so that the next pass begins one step further in (when that edge vanishes in
        // the next ring it still gives the step; the edge taking its place is the fallback).
        // A stop that would come back within a quarter width of where this pass began (a
        // start edge about to vanish, a corner that hardly turns) is left out: the path goes
        // on inwards from the last corner instead of drawing over its own beginning.
        const Coordinate &a = current.corners[(j + count - 1) % count];
        const Coordinate &b = current.corners[j];
        for (int label : {start, nextStart}) {
            if (cut)
                break;
            Line startLine = edges[label];
            startLine.point =
                startLine.point + Coordinate(-startLine.direction.y, startLine.direction.x, 0) * nextOffset;
            const double t = crossingFraction(a, b, startLine);
            if (t > 0 && t <= 1) {
                const Coordinate stop = a + (b - a) * t;
                const auto near = [&](int index) {
                    return index >= 0 && index < path.size() &&
                           std::hypot(stop.x - path[index].x, stop.y - path[index].y) < 0.5 * h;
                };
                if (!near(passStart - 1) && !near(passStart))
                    append(stop);
                break;
            }
        }
        if (toCore)
            break;
        current = next;
        start = nextStart;
    }

    // The core's stroke, unless it lies within a quarter width of the outline itself.
    QVector<Coordinate> corePoints;
    if (inradius - lastRing * h > 0.5 * h) {
        const Ring core = insetRing(sorted, extent, inside);
        QVector<Coordinate> &points = corePoints;
        points = core.corners;
        // The core lies inside the last ring drawn; a point that does not came from rounding.
        const auto withinCurrent = [&current](const Coordinate &p) {
            const int count = current.corners.size();
            for (int i = 0; i < count; ++i) {
                const Coordinate &a = current.corners[i];
                const Coordinate &b = current.corners[(i + 1) % count];
                if (crossXY(b - a, p - a) < -1e-6 * (1 + std::hypot(b.x - a.x, b.y - a.y)))
                    return false;
            }
            return true;
        };
        points.erase(std::remove_if(points.begin(), points.end(),
                                    [&](const Coordinate &p) { return !withinCurrent(p); }),
                     points.end());
    }
    if (!corePoints.isEmpty()) {
        const QVector<Coordinate> &points = corePoints;
        // Its two farthest points (a segment), or their middle when it is a point.
        Coordinate c1 = points.first(), c2 = points.first();
        double best = -1;
        for (const Coordinate &p : qAsConst(points)) {
            for (const Coordinate &q : qAsConst(points)) {
                const double d = std::hypot(p.x - q.x, p.y - q.y);
                if (d > best) {
                    best = d;
                    c1 = p;
                    c2 = q;
                }
            }
        }
        const Coordinate here = path.last();
        if (std::hypot(c2.x - here.x, c2.y - here.y) < std::hypot(c1.x - here.x, c1.y - here.y))
            std::swap(c1, c2);
        if (best <= 0.5) {
            Coordinate centre(0, 0, z);
            for (const Coordinate &p : qAsConst(points))
                centre = centre + Coordinate(p.x, p.y, 0) * (1.0 / points.size());
            append(centre);
        } else {
            append(c1);
            append(c2);
        }
    }
    return path;
}

void printItem(const PatternItem *item, ItemPrinter *printer)
{
    if (!item || !printer)
        return;
    item->print(printer);
}

QList<QVector<Coordinate>> printedParts(const QList<Coordinate> &vertices)
{
    const QList<QList<Coordinate>> parts = PolygonItem::convexParts(vertices);
    QVector<QPair<Coordinate, QVector<Coordinate>>> keyed;
    keyed.reserve(parts.size());
    for (const QList<Coordinate> &part : parts) {
        const QVector<Coordinate> ring = part.toVector();
        keyed.append({lowestVertex(ring), ring});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) {
        return a.first.y < b.first.y || (a.first.y == b.first.y && a.first.x < b.first.x);
    });
    QList<QVector<Coordinate>> ordered;
    ordered.reserve(keyed.size());
    for (const auto &k : qAsConst(keyed))
        ordered.append(removeCollinearVertices(k.second));
    return ordered;
}

void printFilledPolygon(const QList<Coordinate> &vertices, ItemPrinter *printer)
{
    const QList<QVector<Coordinate>> parts = printedParts(vertices);
    qDebug() << "polygons: " << parts.size();
    const double width = printer->featureWidth();
    if (!(width > 0) || !std::isfinite(width)) {
        // The spiral's rings would never shrink.
        qWarning().noquote()
            << QStringLiteral("Filled polygon not printed: feature width %1 is not positive").arg(width);
        return;
    }
    for (const QVector<Coordinate> &part : parts) {
        const QVector<Coordinate> spiral = spiralFillPath(part, width);
        if (!printer->printPath(QList<Coordinate>::fromVector(spiral)))
            return;
    }
}

} // namespace ItemPrinting
