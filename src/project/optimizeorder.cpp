#include "optimizeorder.h"

#include "patternitem.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// A total order on doubles with NaN after every number, so that a stray NaN can never break a
// sort; -0.0 and 0.0 compare equal, as they do in any ordered map keyed on doubles.
bool keyLess(double a, double b)
{
    if (std::isnan(a))
        return false;
    return std::isnan(b) || a < b;
}

bool keyEqual(double a, double b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

// End points closer than this (micrometres, on each axis) are one point: an arc computed to end
// at 1.2e-13 joins a line starting at 0. The robot treats moves this short as no move at all.
constexpr double JoinTolerance = 0.5;

bool joined(const Coordinate &a, const Coordinate &b)
{
    return Coordinate::differenceMask(a, b, JoinTolerance) == 0;
}

// The point index: every (y, x) at which an item of the ordered list starts or ends, with the
// ordered-list indices registered there in ascending order. Items leave the index whole (start
// and end together), so one removed flag per item is enough; each point keeps a head that skips
// the removed indices, which makes "smallest index left here" amortised O(1). A look-up takes the
// smallest index left at any point within the join tolerance; the points are sorted by y and
// then x, and grouped by y, so it visits only the y groups in range and the x span within each.
class PointIndex
{
public:
    void reserve(size_t n) { m_entries.reserve(n); }
    void add(const Coordinate &p, int k)
    {
        if (std::isnan(p.x) || std::isnan(p.y))
            return; // near nothing, so never found again
        m_entries.push_back({p.y + 0.0, p.x + 0.0, k});
    }

    void build(int itemCount)
    {
        std::sort(m_entries.begin(), m_entries.end(), [](const Entry &a, const Entry &b) {
            if (a.y != b.y)
                return a.y < b.y;
            if (a.x != b.x)
                return a.x < b.x;
            return a.k < b.k;
        });
        m_indices.resize(m_entries.size());
        for (size_t i = 0; i < m_entries.size(); ++i) {
            const Entry &e = m_entries[i];
            if (m_points.empty() || m_rows.back().y != e.y || m_points.back().x != e.x) {
                if (m_rows.empty() || m_rows.back().y != e.y)
                    m_rows.push_back({e.y, static_cast<int>(m_points.size()), 0});
                m_points.push_back({e.x, static_cast<int>(i), static_cast<int>(i)});
                m_rows.back().end = static_cast<int>(m_points.size());
            }
            m_indices[i] = e.k;
            m_points.back().end = static_cast<int>(i) + 1;
        }
        m_entries.clear();
        m_entries.shrink_to_fit();
        m_removed.assign(static_cast<size_t>(itemCount), false);
    }

    void remove(int k) { m_removed[static_cast<size_t>(k)] = true; }

    // The smallest index still registered within the join tolerance of (p.x, p.y), or -1.
    int smallest(const Coordinate &p)
    {
        if (std::isnan(p.x) || std::isnan(p.y))
            return -1;
        const double y = p.y + 0.0;
        const double x = p.x + 0.0;
        int best = -1;
        auto row = std::lower_bound(m_rows.begin(), m_rows.end(), y - JoinTolerance,
                                    [](const Row &r, double v) { return r.y < v; });
        for (; row != m_rows.end() && row->y <= y + JoinTolerance; ++row) {
            auto point = std::lower_bound(m_points.begin() + row->begin, m_points.begin() + row->end,
                                          x - JoinTolerance, [](const Point &a, double v) { return a.x < v; });
            for (; point != m_points.begin() + row->end && point->x <= x + JoinTolerance; ++point) {
                while (point->head < point->end && m_removed[static_cast<size_t>(m_indices[point->head])])
                    ++point->head;
                if (point->head < point->end && (best < 0 || m_indices[point->head] < best))
                    best = m_indices[point->head];
            }
        }
        return best;
    }

private:
    struct Entry
    {
        double y;
        double x;
        int k;
    };
    // The points of one y, a run of m_points.
    struct Row
    {
        double y;
        int begin;
        int end;
    };
    struct Point
    {
        double x;
        int head;
        int end;
    };
    std::vector<Entry> m_entries;
    std::vector<Row> m_rows;
    std::vector<Point> m_points;
    std::vector<int> m_indices;
    std::vector<bool> m_removed;
};

struct Placed
{
    const PatternItem *item;
    Coordinate start;
    Coordinate end;
};

} // namespace

QList<PatternItem *> optimizeOrder(const QList<PatternItem *> &items)
{
    const int n = items.size();

    // Rows: items with the same bottom (y of the extent's min corner), kept in input order;
    // their left edges (min x) order them within a row.
    struct Key
    {
        double y;
        double x;
        int input;
    };
    std::vector<Key> keys(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const PatternItem *item = items.at(i);
        const BoundingBox box = item->boundingBox();
        // An item without extent (a pause) sorts by the point it starts at.
        const Coordinate corner = box.isEmptyXY() ? item->startPoint() : box.min;
        keys[static_cast<size_t>(i)] = {corner.y, corner.x, i};
    }
    std::stable_sort(keys.begin(), keys.end(), [](const Key &a, const Key &b) { return keyLess(a.y, b.y); });

    // Serpentine: the first row by ascending x, the next descending, and so on. Ties keep the
    // input order.
    bool ascending = true;
    for (size_t rowBegin = 0; rowBegin < keys.size();) {
        size_t rowEnd = rowBegin + 1;
        while (rowEnd < keys.size() && keyEqual(keys[rowEnd].y, keys[rowBegin].y))
            ++rowEnd;
        if (ascending)
            std::stable_sort(keys.begin() + rowBegin, keys.begin() + rowEnd,
                             [](const Key &a, const Key &b) { return keyLess(a.x, b.x); });
        else
            std::stable_sort(keys.begin() + rowBegin, keys.begin() + rowEnd, [](const Key &a, const Key &b) {
                if (std::isnan(a.x) || std::isnan(b.x))
                    return keyLess(a.x, b.x);
                return b.x < a.x;
            });
        ascending = !ascending;
        rowBegin = rowEnd;
    }

    std::vector<Placed> list(static_cast<size_t>(n));
    PointIndex index;
    index.reserve(static_cast<size_t>(n) * 2);
    for (int k = 0; k < n; ++k) {
        const PatternItem *item = items.at(keys[static_cast<size_t>(k)].input);
        Placed &placed = list[static_cast<size_t>(k)];
        placed = {item, item->startPoint(), item->endPoint()};
        index.add(placed.start, k);
        if (placed.end.isSet())
            index.add(placed.end, k);
    }
    index.build(n);

    // Chaining: each item not yet placed starts a chain; whatever starts or ends where the chain
    // stands (within the join tolerance) follows, the smallest list index first, reversed when
    // reached through its end.
    QList<PatternItem *> result;
    result.reserve(n);
    std::vector<bool> used(static_cast<size_t>(n), false);
    for (int i = 0; i < n; ++i) {
        if (used[static_cast<size_t>(i)])
            continue;
        const Placed &m = list[static_cast<size_t>(i)];
        index.remove(i);
        if (!m.end.isSet()) {
            result.append(m.item->clone());
            continue;
        }
        Coordinate cursor;
        if (index.smallest(m.end) >= 0) {
            result.append(m.item->clone());
            cursor = m.end;
        } else if (index.smallest(m.start) >= 0) {
            result.append(m.item->reversed());
            cursor = m.start;
        } else {
            result.append(m.item->clone());
            cursor = m.end;
        }
        for (;;) {
            const int j = index.smallest(cursor);
            if (j < 0)
                break;
            index.remove(j);
            used[static_cast<size_t>(j)] = true;
            const Placed &next = list[static_cast<size_t>(j)];
            if (joined(next.start, cursor)) {
                result.append(next.item->clone());
                cursor = next.end;
            } else {
                result.append(next.item->reversed());
                cursor = next.start;
            }
            // Points, polygons and pauses have no end: the chain stops after them, whichever
            // way they were reached.
            if (!next.end.isSet())
                break;
        }
    }
    return result;
}
