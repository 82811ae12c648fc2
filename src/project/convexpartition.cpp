#include "convexpartition.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <deque>
#include <set>
#include <vector>

namespace {

// Left turn at p2 (counter-clockwise order), strictly.
inline double turn(const QPointF &p1, const QPointF &p2, const QPointF &p3)
{
    return (p3.y() - p1.y()) * (p2.x() - p1.x()) - (p3.x() - p1.x()) * (p2.y() - p1.y());
}
inline bool isConvex(const QPointF &p1, const QPointF &p2, const QPointF &p3)
{
    return turn(p1, p2, p3) > 0;
}
// A corner that two parts may share after a merge: convex, or straight (the two edges run on
// in the same direction). A straight corner is no corner at all: the merge drops its vertex.
inline bool mergesConvex(const QPointF &p1, const QPointF &p2, const QPointF &p3)
{
    const double t = turn(p1, p2, p3);
    if (t > 0)
        return true;
    return t == 0 && (p2.x() - p1.x()) * (p3.x() - p2.x()) + (p2.y() - p1.y()) * (p3.y() - p2.y()) > 0;
}
inline bool isReflex(const QPointF &p1, const QPointF &p2, const QPointF &p3)
{
    return turn(p1, p2, p3) < 0;
}
// Points on an edge of the triangle count as inside.
inline bool isInside(const QPointF &t1, const QPointF &t2, const QPointF &t3, const QPointF &p)
{
    return !isConvex(t1, p, t2) && !isConvex(t2, p, t3) && !isConvex(t3, p, t1);
}
inline bool samePoint(const QPointF &a, const QPointF &b)
{
    return a.x() == b.x() && a.y() == b.y();
}

QPointF unitVector(const QPointF &v)
{
    const double length = std::sqrt(v.x() * v.x() + v.y() * v.y());
    if (length == 0)
        return QPointF(0, 0);
    return QPointF(v.x() / length, v.y() / length);
}

struct EarVertex
{
    bool active = true;
    bool convex = false;
    bool ear = false;
    QPointF p;
    double angle = 0;
    int previous = 0;
    int next = 0;
};

// Every input point, bucketed on a uniform grid, so that the "is any vertex inside this ear"
// test looks only near the triangle. The set never changes: clipped vertices are tested too.
class PointGrid
{
public:
    explicit PointGrid(const std::vector<EarVertex> &vertices)
    {
        const int n = int(vertices.size());
        double minX = vertices[0].p.x(), maxX = minX, minY = vertices[0].p.y(), maxY = minY;
        for (const EarVertex &v : vertices) {
            minX = std::min(minX, v.p.x());
            maxX = std::max(maxX, v.p.x());
            minY = std::min(minY, v.p.y());
            maxY = std::max(maxY, v.p.y());
        }
        m_minX = minX;
        m_minY = minY;
        const double w = maxX - minX, h = maxY - minY;
        if (!std::isfinite(w) || !std::isfinite(h)) {
            m_usable = false;
            return;
        }
        const int cells = std::max(1, int(std::sqrt(double(n))));
        m_columns = w > 0 ? cells : 1;
        m_rows = h > 0 ? cells : 1;
        m_cellW = w > 0 ? w / m_columns : 1;
        m_cellH = h > 0 ? h / m_rows : 1;
        m_perCellW = 1 / m_cellW;
        m_perCellH = 1 / m_cellH;
        m_start.assign(size_t(m_columns) * m_rows + 1, 0);
        std::vector<int> cellOf(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            cellOf[size_t(i)] = cell(column(vertices[size_t(i)].p.x()), row(vertices[size_t(i)].p.y()));
            ++m_start[size_t(cellOf[size_t(i)]) + 1];
        }
        for (size_t c = 1; c < m_start.size(); ++c)
            m_start[c] += m_start[c - 1];
        // The points themselves, cell after cell, so that a query reads them in a row.
        m_members.resize(static_cast<size_t>(n));
        std::vector<int> fill(m_start.begin(), m_start.end() - 1);
        for (int i = 0; i < n; ++i)
            m_members[size_t(fill[size_t(cellOf[size_t(i)])]++)] = vertices[size_t(i)].p;
    }

    bool usable() const { return m_usable; }

    // Calls test(point) for every point whose cell meets the triangle; stops when test returns
    // true. Row by row, only the cells under the triangle's span in that row are visited, so a
    // long thin triangle across a crowded box costs what its own area holds.
    template <typename Test>
    bool any(const QPointF &t1, const QPointF &t2, const QPointF &t3, Test test) const
    {
        const double x1 = std::min({t1.x(), t2.x(), t3.x()}), x2 = std::max({t1.x(), t2.x(), t3.x()});
        const double y1 = std::min({t1.y(), t2.y(), t3.y()}), y2 = std::max({t1.y(), t2.y(), t3.y()});
        // A margin well beyond rounding, so that no point the exact predicate accepts is missed.
        const double mx = (x2 - x1) * 1e-6 + m_cellW * 1e-6, my = (y2 - y1) * 1e-6 + m_cellH * 1e-6;
        const QPointF corners[3] = {t1, t2, t3};
        const int r1 = row(y1 - my), r2 = row(y2 + my);
        for (int r = r1; r <= r2; ++r) {
            if (m_start[size_t(cell(0, r))] == m_start[size_t(cell(m_columns - 1, r)) + 1])
                continue; // no point in this row
            // The triangle's x span within this row's band: its corners inside the band and
            // where its edges cross the band's two edges.
            const double low = r == r1 ? y1 - my : m_minY + r * m_cellH - my;
            const double high = r == r2 ? y2 + my : m_minY + (r + 1) * m_cellH + my;
            double left = x2 + 1, right = x1 - 1;
            const auto include = [&](double x) {
                left = std::min(left, x);
                right = std::max(right, x);
            };
            for (int k = 0; k < 3; ++k) {
                const QPointF &u = corners[k], &w = corners[(k + 1) % 3];
                if (u.y() >= low && u.y() <= high)
                    include(u.x());
                for (const double level : {low, high}) {
                    if ((u.y() < level && w.y() > level) || (u.y() > level && w.y() < level))
                        include(u.x() + (level - u.y()) * (w.x() - u.x()) / (w.y() - u.y()));
                }
            }
            if (left > right)
                continue;
            const int c1 = column(std::max(left, x1) - mx), c2 = column(std::min(right, x2) + mx);
            // The cells of a row are stored one after another.
            const int last = m_start[size_t(cell(c2, r)) + 1];
            for (int m = m_start[size_t(cell(c1, r))]; m < last; ++m) {
                if (test(m_members[size_t(m)]))
                    return true;
            }
        }
        return false;
    }

private:
    // Both are monotonic in their argument, which is all that the queries' margins rely on.
    int column(double x) const { return clampedCell((x - m_minX) * m_perCellW, m_columns); }
    int row(double y) const { return clampedCell((y - m_minY) * m_perCellH, m_rows); }
    static int clampedCell(double at, int cells)
    {
        if (!(at > 0))
            return 0;
        return at < cells - 1 ? int(at) : cells - 1;
    }
    int cell(int c, int r) const { return r * m_columns + c; }

    bool m_usable = true;
    double m_minX = 0, m_minY = 0, m_cellW = 1, m_cellH = 1, m_perCellW = 1, m_perCellH = 1;
    int m_columns = 1, m_rows = 1;
    std::vector<int> m_start;
    std::vector<QPointF> m_members;
};

void updateEarVertex(EarVertex &v, const std::vector<EarVertex> &vertices, const PointGrid &grid)
{
    const QPointF a = vertices[size_t(v.previous)].p;
    const QPointF b = vertices[size_t(v.next)].p;
    v.convex = isConvex(a, v.p, b);
    const QPointF va = unitVector(a - v.p), vb = unitVector(b - v.p);
    // The larger, the sharper the corner: the sharpest ear is clipped first.
    v.angle = va.x() * vb.x() + va.y() * vb.y();
    if (!v.convex) {
        v.ear = false;
        return;
    }
    const QPointF p = v.p;
    const auto blocks = [&](const QPointF &q) {
        return isInside(a, p, b, q) && !samePoint(q, p) && !samePoint(q, a) && !samePoint(q, b);
    };
    bool blocked;
    if (grid.usable()) {
        blocked = grid.any(a, p, b, blocks);
    } else {
        blocked = false;
        for (size_t u = 0; u < vertices.size() && !blocked; ++u)
            blocked = blocks(vertices[u].p);
    }
    v.ear = !blocked;
}

PartitionPolygon triangle(const QPointF &a, const QPointF &b, const QPointF &c)
{
    PartitionPolygon t;
    t.points = {a, b, c};
    return t;
}

// Triangles as indices into the polygon's points.
bool triangulateIndices(const PartitionPolygon &polygon, std::vector<std::array<int, 3>> &triangles)
{
    const int n = polygon.count();
    if (n < 3)
        return false;
    // Non-finite points have no triangle; they would also break the ordering of the ears.
    for (const QPointF &p : polygon.points) {
        if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
            return false;
    }
    if (n == 3) {
        triangles.push_back({0, 1, 2});
        return true;
    }
    std::vector<EarVertex> vertices(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        EarVertex &v = vertices[size_t(i)];
        v.p = polygon.points.at(i);
        v.previous = i == 0 ? n - 1 : i - 1;
        v.next = i == n - 1 ? 0 : i + 1;
    }
    const PointGrid grid(vertices);
    // The active ears, sharpest first and, among equally sharp ones, lowest index first: the
    // choice a scan in index order makes when only a strictly sharper ear replaces the first.
    std::set<std::pair<double, int>> ears;
    const auto update = [&](int i) {
        EarVertex &v = vertices[size_t(i)];
        if (v.ear)
            ears.erase({-v.angle, i});
        updateEarVertex(v, vertices, grid);
        if (v.ear)
            ears.insert({-v.angle, i});
    };
    for (int i = 0; i < n; ++i)
        update(i);

    for (int k = 0; k < n - 3; ++k) {
        if (ears.empty())
            return false;
        const int ear = ears.begin()->second;
        ears.erase(ears.begin());
        EarVertex &e = vertices[size_t(ear)];
        triangles.push_back({e.previous, ear, e.next});
        e.active = false;
        vertices[size_t(e.previous)].next = e.next;
        vertices[size_t(e.next)].previous = e.previous;
        if (k == n - 4)
            break;
        update(e.previous);
        update(e.next);
    }
    for (int i = 0; i < n; ++i) {
        const EarVertex &v = vertices[size_t(i)];
        if (v.active) {
            triangles.push_back({v.previous, i, v.next});
            break;
        }
    }
    return true;
}

inline quint64 bitsOf(double d)
{
    if (d == 0)
        d = 0; // -0 and +0 are the same point
    quint64 bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}

} // namespace

int PartitionPolygon::orientation() const
{
    const int n = points.size();
    double area = 0;
    for (int i = 0; i < n; ++i) {
        const QPointF &a = points.at(i), &b = points.at((i + 1) % n);
        area += a.x() * b.y() - a.y() * b.x();
    }
    if (area > 0)
        return 1;
    if (area < 0)
        return -1;
    return 0;
}

void PartitionPolygon::setOrientation(int wanted)
{
    const int current = orientation();
    if (current != 0 && current != wanted)
        std::reverse(points.begin(), points.end());
}

bool triangulateEarClipping(const PartitionPolygon &polygon, QList<PartitionPolygon> &triangles)
{
    std::vector<std::array<int, 3>> indices;
    if (!triangulateIndices(polygon, indices))
        return false;
    for (const auto &t : indices)
        triangles.append(triangle(polygon.points.at(t[0]), polygon.points.at(t[1]), polygon.points.at(t[2])));
    return true;
}

bool convexPartitionHM(const PartitionPolygon &polygon, QList<PartitionPolygon> &parts)
{
    const int n = polygon.count();
    if (n < 3)
        return false;
    const QVector<QPointF> &pts = polygon.points;
    for (const QPointF &p : pts) {
        if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
            return false;
    }
    bool anyReflex = false;
    for (int i = 0; i < n && !anyReflex; ++i)
        anyReflex = isReflex(pts.at((i + n - 1) % n), pts.at(i), pts.at((i + 1) % n));
    if (!anyReflex) {
        parts.append(polygon);
        return true;
    }
    std::vector<std::array<int, 3>> triangles;
    if (!triangulateIndices(polygon, triangles))
        return false;

    // Points are compared exactly: equal points share one id.
    std::vector<int> id(static_cast<size_t>(n));
    {
        QHash<QPair<quint64, quint64>, int> seen;
        seen.reserve(n);
        for (int i = 0; i < n; ++i)
            id[size_t(i)] = seen.insert(qMakePair(bitsOf(pts.at(i).x()), bitsOf(pts.at(i).y())), i).value();
        for (int i = 0; i < n; ++i) {
            const auto it = seen.constFind(qMakePair(bitsOf(pts.at(i).x()), bitsOf(pts.at(i).y())));
            id[size_t(i)] = it.value();
        }
    }
    const auto edgeKey = [&](int from, int to) {
        return (quint64(quint32(id[size_t(from)])) << 32) | quint32(id[size_t(to)]);
    };

    // Every triangle edge by its key, then its triangle and its place there: the partners of
    // an edge are the run under its reversed key, in list order.
    struct EdgeEntry
    {
        quint64 key;
        int part;
        int edge;
    };
    const int count = int(triangles.size());
    std::vector<EdgeEntry> edges;
    edges.reserve(size_t(count) * 3);
    for (int t = 0; t < count; ++t) {
        for (int e = 0; e < 3; ++e)
            edges.push_back(
                {edgeKey(triangles[size_t(t)][size_t(e)], triangles[size_t(t)][size_t((e + 1) % 3)]), t, e});
    }
    std::sort(edges.begin(), edges.end(), [](const EdgeEntry &x, const EdgeEntry &y) {
        if (x.key != y.key)
            return x.key < y.key;
        return x.part != y.part ? x.part < y.part : x.edge < y.edge;
    });

    // The working list: part t starts as triangle t, a ring of the nodes 3t, 3t + 1, 3t + 2.
    // A node stands for a corner and the edge from it to the next corner. Only the part being
    // scanned grows; the parts after it are always untouched triangles, the partners it can
    // take in.
    struct Node
    {
        int point; // index into pts
        int previous;
        int next;
        int failedWith = -1; // the partner the edge was last checked against (-1: none)
        bool failed = false; // checked, and nothing it depends on has changed since
        bool queued = false;
        bool removed = false;
    };
    struct Part
    {
        int head; // the part's first corner
        int size = 3;
        bool alive = true;
        int rejectedBy = -1; // the last part that checked an edge against it and did not merge
    };
    std::vector<Node> nodes(size_t(count) * 3);
    std::vector<Part> work(static_cast<size_t>(count));
    for (int t = 0; t < count; ++t) {
        for (int e = 0; e < 3; ++e) {
            Node &node = nodes[size_t(3 * t + e)];
            node.point = triangles[size_t(t)][size_t(e)];
            node.previous = 3 * t + (e + 2) % 3;
            node.next = 3 * t + (e + 1) % 3;
        }
        work[size_t(t)].head = 3 * t;
    }
    const auto pending = [&](const Node &node) {
        return !node.removed &&
               (!node.failed || (node.failedWith >= 0 && !work[size_t(node.failedWith)].alive));
    };

    // The scan of a part visits its edges from its first corner on and starts again there after
    // every merge, the merged part beginning at the far end of the removed diagonal. Edges
    // already checked are skipped until something they depend on changes, so the scan is a
    // queue of the edges still to check, in ring order from the first corner: after a merge the
    // edge at the new first corner comes first, the rest follow in their order, and the edges
    // about the removed diagonal come last.
    std::deque<int> queue;
    const auto requeue = [&](const Part &part) {
        for (int k : queue)
            nodes[size_t(k)].queued = false;
        queue.clear();
        int k = part.head;
        for (int i = 0; i < part.size; ++i, k = nodes[size_t(k)].next) {
            if (pending(nodes[size_t(k)])) {
                queue.push_back(k);
                nodes[size_t(k)].queued = true;
            }
        }
    };

    for (int p1 = 0; p1 < count; ++p1) {
        Part &a = work[size_t(p1)];
        if (!a.alive)
            continue;
        requeue(a);
        while (!queue.empty()) {
            const int n1 = queue.front();
            queue.pop_front();
            Node &d1 = nodes[size_t(n1)];
            d1.queued = false;
            if (!pending(d1))
                continue;
            const int n2 = d1.next;
            Node &d2 = nodes[size_t(n2)];
            // The shared diagonal: the first later part with the edge reversed.
            int p2 = -1, i21 = -1;
            const quint64 reversed = edgeKey(d2.point, d1.point);
            auto it = std::lower_bound(edges.begin(), edges.end(), reversed,
                                       [](const EdgeEntry &x, quint64 key) { return x.key < key; });
            for (; it != edges.end() && it->key == reversed; ++it) {
                if (it->part > p1 && work[size_t(it->part)].alive) {
                    p2 = it->part;
                    i21 = it->edge;
                    break;
                }
            }
            d1.failed = true;
            d1.failedWith = p2;
            if (p2 < 0)
                continue;
            // The partner is the triangle (d2, d1, x).
            const int nx = 3 * p2 + (i21 + 2) % 3;
            const int n0 = d1.previous, n3 = d2.next;
            const QPointF &a0 = pts.at(nodes[size_t(n0)].point);
            const QPointF &a1 = pts.at(d1.point);
            const QPointF &a2 = pts.at(d2.point);
            const QPointF &a3 = pts.at(nodes[size_t(n3)].point);
            const QPointF &b = pts.at(nodes[size_t(nx)].point);
            if (!mergesConvex(a0, a1, b) || !mergesConvex(b, a2, a3)) {
                work[size_t(p2)].rejectedBy = p1;
                continue;
            }
            const bool dropD1 = !isConvex(a0, a1, b);
            const bool dropD2 = !isConvex(b, a2, a3);

            // Merge: x goes in between d1 and d2, and the part begins at d2.
            Part &partner = work[size_t(p2)];
            partner.alive = false;
            Node &x = nodes[size_t(nx)];
            Node &before = nodes[size_t(n0)];
            d1.next = nx;
            x.previous = n1;
            x.next = n2;
            d2.previous = nx;
            ++a.size;
            a.head = n2;
            // The corners at the two ends of the removed diagonal changed: recheck their edges.
            for (Node *node : {&before, &d1, &d2, &x}) {
                node->failed = false;
                node->failedWith = -1;
            }
            // A straight corner is dropped: its two edges become one, which lies on the outline
            // or on no diagonal (no other part can ever join across it: the corner would turn
            // reflex).
            if (dropD1 && a.size > 3) {
                before.next = nx;
                x.previous = n0;
                d1.removed = true;
                before.failed = true;
                --a.size;
            }
            if (dropD2 && a.size > 3) {
                x.next = n3;
                nodes[size_t(n3)].previous = nx;
                d2.removed = true;
                x.failed = true;
                a.head = n3;
                --a.size;
            }
            if (partner.rejectedBy == p1) {
                // An edge that failed against the partner is to be checked again where it stands.
                requeue(a);
                continue;
            }
            if (!d2.removed && !d2.queued) {
                queue.push_front(n2);
                d2.queued = true;
            }
            for (const int k : {n0, n1, nx}) {
                Node &node = nodes[size_t(k)];
                if (pending(node) && !node.queued) {
                    queue.push_back(k);
                    node.queued = true;
                }
            }
        }
    }
    for (const Part &part : work) {
        if (!part.alive)
            continue;
        PartitionPolygon out;
        out.points.reserve(part.size);
        int k = part.head;
        for (int i = 0; i < part.size; ++i, k = nodes[size_t(k)].next)
            out.points.append(pts.at(nodes[size_t(k)].point));
        parts.append(out);
    }
    return true;
}

QList<QList<Coordinate>> convexPartition(const QList<Coordinate> &vertices)
{
    PartitionPolygon polygon;
    polygon.points.reserve(vertices.size());
    for (const Coordinate &c : vertices)
        polygon.points.append(QPointF(c.x, c.y));
    polygon.setOrientation(1);
    QList<PartitionPolygon> parts;
    convexPartitionHM(polygon, parts);
    QList<QList<Coordinate>> result;
    result.reserve(parts.size());
    for (const PartitionPolygon &part : parts) {
        QList<Coordinate> list;
        list.reserve(part.count());
        for (const QPointF &p : part.points)
            list.append(Coordinate(p.x(), p.y(), 0));
        result.append(list);
    }
    return result;
}
