#include "convexpartition.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <set>
#include <unordered_map>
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
        : m_vertices(vertices)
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
        m_start.assign(size_t(m_columns) * m_rows + 1, 0);
        std::vector<int> cellOf(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            cellOf[size_t(i)] = cell(column(vertices[size_t(i)].p.x()), row(vertices[size_t(i)].p.y()));
            ++m_start[size_t(cellOf[size_t(i)]) + 1];
        }
        for (size_t c = 1; c < m_start.size(); ++c)
            m_start[c] += m_start[c - 1];
        m_members.resize(static_cast<size_t>(n));
        std::vector<int> fill(m_start.begin(), m_start.end() - 1);
        for (int i = 0; i < n; ++i)
            m_members[size_t(fill[size_t(cellOf[size_t(i)])]++)] = i;
    }

    bool usable() const { return m_usable; }

    // Calls test(index) for every point whose cell meets the box; stops when test returns true.
    template <typename Test> bool any(double x1, double y1, double x2, double y2, Test test) const
    {
        // A margin well beyond rounding, so that no point the exact predicate accepts is missed.
        const double mx = (x2 - x1) * 1e-6 + m_cellW * 1e-6, my = (y2 - y1) * 1e-6 + m_cellH * 1e-6;
        const int c1 = column(x1 - mx), c2 = column(x2 + mx), r1 = row(y1 - my), r2 = row(y2 + my);
        for (int r = r1; r <= r2; ++r) {
            for (int c = c1; c <= c2; ++c) {
                const int k = cell(c, r);
                for (int m = m_start[size_t(k)]; m < m_start[size_t(k) + 1]; ++m) {
                    if (test(m_members[size_t(m)]))
                        return true;
                }
            }
        }
        return false;
    }

private:
    int column(double x) const
    {
        return std::clamp(int(std::floor((x - m_minX) / m_cellW)), 0, m_columns - 1);
    }
    int row(double y) const { return std::clamp(int(std::floor((y - m_minY) / m_cellH)), 0, m_rows - 1); }
    int cell(int c, int r) const { return r * m_columns + c; }

    const std::vector<EarVertex> &m_vertices;
    bool m_usable = true;
    double m_minX = 0, m_minY = 0, m_cellW = 1, m_cellH = 1;
    int m_columns = 1, m_rows = 1;
    std::vector<int> m_start;
    std::vector<int> m_members;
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
    const auto blocks = [&](int u) {
        const QPointF q = vertices[size_t(u)].p;
        if (samePoint(q, p) || samePoint(q, a) || samePoint(q, b))
            return false;
        return isInside(a, p, b, q);
    };
    bool blocked;
    if (grid.usable()) {
        blocked = grid.any(std::min({a.x(), p.x(), b.x()}), std::min({a.y(), p.y(), b.y()}),
                           std::max({a.x(), p.x(), b.x()}), std::max({a.y(), p.y(), b.y()}), blocks);
    } else {
        blocked = false;
        for (int u = 0; u < int(vertices.size()) && !blocked; ++u)
            blocked = blocks(u);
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

    // The working list. Parts after the one being scanned are always untouched triangles, so
    // only triangles are indexed by their directed edges.
    struct Part
    {
        std::vector<int> points; // indices into pts
        // Per edge: already found not to merge, and the part it was checked against (-1 none).
        std::vector<char> failed;
        std::vector<int> failedWith;
        bool alive = true;
    };
    const int count = int(triangles.size());
    std::vector<Part> work(static_cast<size_t>(count));
    std::unordered_map<quint64, std::vector<std::pair<int, int>>> edges;
    edges.reserve(size_t(count) * 3);
    for (int t = 0; t < count; ++t) {
        Part &part = work[size_t(t)];
        part.points.assign(triangles[size_t(t)].begin(), triangles[size_t(t)].end());
        part.failed.assign(3, 0);
        part.failedWith.assign(3, -1);
        for (int e = 0; e < 3; ++e)
            edges[edgeKey(part.points[size_t(e)], part.points[size_t((e + 1) % 3)])].push_back({t, e});
    }
    const auto forget = [&](int t) {
        const Part &part = work[size_t(t)];
        const int m = int(part.points.size());
        for (int e = 0; e < m; ++e) {
            auto it = edges.find(edgeKey(part.points[size_t(e)], part.points[size_t((e + 1) % m)]));
            if (it == edges.end())
                continue;
            auto &list = it->second;
            list.erase(std::remove(list.begin(), list.end(), std::make_pair(t, e)), list.end());
            if (list.empty())
                edges.erase(it);
        }
    };

    for (int p1 = 0; p1 < count; ++p1) {
        if (!work[size_t(p1)].alive)
            continue;
        forget(p1); // from now on it is the part being grown, never a partner
        for (int i11 = 0; i11 < int(work[size_t(p1)].points.size()); ++i11) {
            Part &a = work[size_t(p1)];
            const int n1 = int(a.points.size());
            if (a.failed[size_t(i11)] &&
                (a.failedWith[size_t(i11)] < 0 || work[size_t(a.failedWith[size_t(i11)])].alive))
                continue; // nothing it depends on has changed
            const int i12 = (i11 + 1) % n1;
            // The shared diagonal: the first later part with the edge reversed.
            int p2 = -1, i21 = -1;
            const auto it = edges.find(edgeKey(a.points[size_t(i12)], a.points[size_t(i11)]));
            if (it != edges.end()) {
                for (const auto &entry : it->second) {
                    if (entry.first > p1 &&
                        (p2 < 0 || entry.first < p2 || (entry.first == p2 && entry.second < i21))) {
                        p2 = entry.first;
                        i21 = entry.second;
                    }
                }
            }
            a.failed[size_t(i11)] = 1;
            a.failedWith[size_t(i11)] = p2;
            if (p2 < 0)
                continue;
            const Part &b = work[size_t(p2)];
            const int n2 = int(b.points.size());
            const int i22 = (i21 + 1) % n2;
            const QPointF &a0 = pts.at(a.points[size_t((i11 + n1 - 1) % n1)]);
            const QPointF &a1 = pts.at(a.points[size_t(i11)]);
            const QPointF &a2 = pts.at(a.points[size_t(i12)]);
            const QPointF &a3 = pts.at(a.points[size_t((i12 + 1) % n1)]);
            const QPointF &b3 = pts.at(b.points[size_t((i22 + 1) % n2)]);
            const QPointF &b0 = pts.at(b.points[size_t((i21 + n2 - 1) % n2)]);
            if (!isConvex(a0, a1, b3) || !isConvex(b0, a2, a3))
                continue;

            // Merge: P1 from i12 up to i11, then P2 from i22 up to i21 (both exclusive, cyclic).
            Part merged;
            for (int k = i12; k != i11; k = (k + 1) % n1) {
                merged.points.push_back(a.points[size_t(k)]);
                merged.failed.push_back(a.failed[size_t(k)]);
                merged.failedWith.push_back(a.failedWith[size_t(k)]);
            }
            const int seam = int(merged.points.size()); // where P2's run starts (the point d1)
            for (int k = i22; k != i21; k = (k + 1) % n2) {
                merged.points.push_back(b.points[size_t(k)]);
                merged.failed.push_back(0);
                merged.failedWith.push_back(-1);
            }
            // The corners at the two ends of the removed diagonal changed: recheck their edges.
            merged.failed[0] = 0;
            merged.failed[size_t(seam - 1)] = 0;
            forget(p2);
            work[size_t(p2)].alive = false;
            work[size_t(p1)] = std::move(merged);
            i11 = -1; // restart at edge 0
        }
    }
    for (const Part &part : work) {
        if (!part.alive)
            continue;
        PartitionPolygon out;
        out.points.reserve(int(part.points.size()));
        for (int index : part.points)
            out.points.append(pts.at(index));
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
