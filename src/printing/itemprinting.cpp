#include "itemprinting.h"

#include "boundingbox.h"
#include "itemprinter.h"
#include "polygonitem.h"

#include <QDebug>

#include <algorithm>
#include <cmath>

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

// Clamps into the box axis by axis; a NaN component stays NaN so that the caller skips it.
Coordinate clamped(const Coordinate &c, const BoundingBox &box)
{
    Coordinate r = c;
    for (int a = 0; a < 3; ++a) {
        if (std::isnan(r[a]))
            continue;
        r[a] = std::max(box.min[a], std::min(r[a], box.max[a]));
    }
    return r;
}

bool hasDegenerateCorner(const QVector<Coordinate> &ring)
{
    const int n = ring.size();
    for (int i = 0; i < n; ++i) {
        const Coordinate &previous = ring[(i + n - 1) % n];
        const Coordinate &next = ring[(i + 1) % n];
        if (std::fabs(cornerTurns(previous, ring[i], next)) <= 0.01)
            return true;
    }
    return false;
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
        // one only when the turn comes h / a back from the corner, however shallow the corner:
        // taking h for corners near 0 or 180 degrees moved the rings of a fine outline (a
        // 200-gon) only h * a inwards per pass, so a filled circle was drawn over and over.
        // Only a corner that does not turn at all gets h.
        const double a = std::cos(std::fabs(std::acos(std::max(-1.0, std::min(1.0, x))) - M_PI / 2));
        offset.inset = std::fabs(a) < StraightCornerSine ? halfWidth : halfWidth / a;
        offsets.append(offset);
    }
    return offsets;
}

QVector<Coordinate> spiralFillPath(const QVector<Coordinate> &ring, double featureWidth)
{
    QVector<Coordinate> path;
    if (ring.size() <= 2 || !(featureWidth > 0) || !std::isfinite(featureWidth))
        return path;

    const double h = featureWidth * 0.5;
    QVector<Coordinate> r = ring;
    QVector<EdgeOffset> offsets = insetEdgeOffsets(r, h);

    // Every pass moves at least one ring a half width inwards; a bound on the passes guards
    // against rings that stop shrinking through rounding.
    BoundingBox extent;
    for (const Coordinate &p : ring)
        extent.unite(p);
    const double span = std::max(extent.max.x - extent.min.x, extent.max.y - extent.min.y);
    const int maxPasses = std::isfinite(span) ? int(std::min(1e6, span / h)) * 2 + 16 : 16;

    path.append(r[0]);
    Coordinate p = r[0];
    BoundingBox previousBox;
    int pass = 0;
    for (int count = 0; count < maxPasses; ++count) {
        const int n = r.size();
        QVector<Coordinate> next;
        next.reserve(n);
        BoundingBox box;
        box.unite(r[0]);
        bool lastAtFront = false;
        for (int i = 0; i < n; ++i) {
            const int v = (i + 1) % n;
            const Coordinate &di = offsets[i].direction;
            const Coordinate &dv = offsets[v].direction;
            const double turn = di.y * dv.x - dv.y * di.x;
            Coordinate point;
            double g; // how far the path runs along di from p
            if (std::fabs(turn) < StraightCornerSine) {
                // Parallel edges: run the length of the edge, inset after the first pass. (Only
                // edges that do not turn at all: the consecutive edges of a fine outline, 0.4
                // degrees apart on a 1000-gon, still meet at a corner.)
                g = std::hypot(r[v].x - r[i].x, r[v].y - r[i].y);
                if (pass != 0 || i == n - 1)
                    g = std::max(0.0, g - offsets[i].inset);
                point = p + di * g;
            } else if (pass == 0) {
                // The first pass runs along the outline itself: to the line of the next edge,
                // and on the closing edge stopping short by its inset.
                g = ((p.x - r[v].x) * dv.y - (p.y - r[v].y) * dv.x) / turn;
                if (i == n - 1)
                    g = std::max(0.0, g - offsets[i].inset);
                point = p + di * g;
            } else {
                // Later passes turn where the lines half a width inside this ring's edges i and
                // v cross (both edges meet at r[v]). While the path stands on the inner line of
                // edge i (the usual case) this is the point that the inset of edge i gives,
                // g - inset along di; computed from the two lines it also holds where the path
                // stands elsewhere (the first inner ring of a finely divided outline), so the
                // spiral never stalls there.
                const Coordinate a = r[v] + Coordinate(-di.y, di.x, 0) * h;
                const Coordinate b = r[v] + Coordinate(-dv.y, dv.x, 0) * h;
                const double s = ((a.x - b.x) * dv.y - (a.y - b.y) * dv.x) / turn;
                point = a + di * s;
                point.z = p.z + di.z * s;
                g = (point.x - p.x) * di.x + (point.y - p.y) * di.y;
            }
            if (!previousBox.isEmpty())
                point = clamped(point, previousBox);
            box.unite(point);
            if (pass == 0 && i == n - 1 && !(g > 0) && isFinite(point)) {
                // On a finely divided outline the closing edge is shorter than its inset. The
                // ring keeps its first corner, so that the next pass turns inside every edge
                // (skipping the edge would cut the ring and stall the spiral); the path goes
                // on from where it stands.
                next.prepend(r[0]);
                lastAtFront = true;
                continue;
            }
            if (!isFinite(point) || !(g > 0))
                continue;
            if (v == 0) {
                next.prepend(point);
                lastAtFront = true;
            } else {
                next.append(point);
                lastAtFront = false;
            }
            path.append(point);
            p = point;
        }

        if (next.size() != n) {
            if ((next.size() == 3 || next.size() == 4) && hasDegenerateCorner(next))
                return path;
            if (next.size() < 3)
                return path;
            // The ring lost a corner: go on with the smaller ring, starting where the path
            // stands and inset on every edge, so the spiral keeps running inwards instead of
            // retracing the ring it has just drawn.
            if (!lastAtFront)
                next.prepend(next.takeLast());
            offsets = insetEdgeOffsets(next, h);
        }
        r = next;
        previousBox = box;
        ++pass;
    }
    return path;
}

void printItem(const PatternItem *item, ItemPrinter *printer)
{
    if (!item || !printer)
        return;
    const auto *polygon = qobject_cast<const PolygonItem *>(item);
    if (polygon && polygon->isFilled()) {
        printFilledPolygon(polygon->vertices(), printer);
        return;
    }
    item->print(printer);
}

void printFilledPolygon(const QList<Coordinate> &vertices, ItemPrinter *printer)
{
    QList<QList<Coordinate>> parts = PolygonItem::convexParts(vertices);
    std::stable_sort(parts.begin(), parts.end(), [](const QList<Coordinate> &a, const QList<Coordinate> &b) {
        const Coordinate la = lowestVertex(a.toVector());
        const Coordinate lb = lowestVertex(b.toVector());
        return la.y < lb.y || (la.y == lb.y && la.x < lb.x);
    });
    qDebug() << "polygons: " << parts.size();
    const double width = printer->featureWidth();
    if (!(width > 0) || !std::isfinite(width)) {
        // The spiral's rings would never shrink.
        qWarning().noquote()
            << QStringLiteral("Filled polygon not printed: feature width %1 is not positive").arg(width);
        return;
    }
    for (const QList<Coordinate> &part : qAsConst(parts)) {
        const QVector<Coordinate> spiral = spiralFillPath(removeCollinearVertices(part.toVector()), width);
        if (!printer->printPath(QList<Coordinate>::fromVector(spiral)))
            return;
    }
}

} // namespace ItemPrinting
