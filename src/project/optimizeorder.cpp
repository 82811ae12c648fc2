#include "optimizeorder.h"

#include "patternitem.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// A total order on doubles with NaN after every number, so that a stray NaN can never break a
// sort; -0.0 and 0.0 compare equal, as they do in any ordered map keyed on doubles. As an
// integer, so that the sorts compare integers.
quint64 orderKey(double d)
{
    if (std::isnan(d))
        return ~quint64(0);
    d += 0.0; // -0 as 0
    quint64 bits;
    std::memcpy(&bits, &d, sizeof bits);
    return (bits >> 63) ? ~bits : bits | (quint64(1) << 63);
}

// Sorts the records stably by a 64-bit key, a byte at a time from the lowest; a byte that every
// key shares costs nothing beyond the one counting pass. buffer is working space.
template <typename T, typename Key> void radixSort(std::vector<T> &records, std::vector<T> &buffer, Key key)
{
    if (records.size() < 2)
        return;
    std::vector<size_t> counts(8 * 256, 0);
    for (const T &record : records) {
        const quint64 k = key(record);
        for (int b = 0; b < 8; ++b)
            ++counts[size_t(b) * 256 + ((k >> (8 * b)) & 0xff)];
    }
    const quint64 first = key(records.front());
    for (int b = 0; b < 8; ++b) {
        size_t *count = &counts[size_t(b) * 256];
        if (count[(first >> (8 * b)) & 0xff] == records.size())
            continue; // one value for every record
        size_t offset = 0;
        for (int d = 0; d < 256; ++d) {
            const size_t c = count[d];
            count[d] = offset;
            offset += c;
        }
        buffer.resize(records.size());
        for (const T &record : records)
            buffer[count[(key(record) >> (8 * b)) & 0xff]++] = record;
        records.swap(buffer);
    }
}

// End points closer than this (micrometres, on each axis) are one point: an arc computed to end
// at 1.2e-13 joins a line starting at 0. The robot treats moves this short as no move at all.
constexpr double JoinTolerance = 0.5;

bool joined(const Coordinate &a, const Coordinate &b)
{
    return Coordinate::differenceMask(a, b, JoinTolerance) == 0;
}

// An item's row key: the y and then the x of its extent's min corner, in the order above, and
// its index in the input list.
struct Key
{
    quint64 y;
    quint64 x;
    int input;
};

// An item of the ordered list: where it stands in the input, and its ends.
struct Placed
{
    int input;
    Coordinate start;
    Coordinate end;
};

// The point index: every (y, x) at which an item of the ordered list starts or ends, with the
// ordered-list indices registered there in ascending order. Items leave the index whole (start
// and end together), so one removed flag per item is enough; each point keeps a head that skips
// the removed indices, which makes "smallest index left here" amortised O(1). Every look-up is
// made at a registered point (where the last placed item ends or starts), so the points within
// the join tolerance of each point are found once, when the index is built.
class PointIndex
{
public:
    explicit PointIndex(const std::vector<Placed> &list)
    {
        const int n = int(list.size());
        // Each registered point as (y, x, 2k + 1 at an end point, 2k at a start point).
        struct Entry
        {
            double y;
            double x;
            int id;
        };
        std::vector<Entry> entries;
        entries.reserve(size_t(n) * 2);
        const auto add = [&](const Coordinate &p, int id) {
            if (!std::isnan(p.x) && !std::isnan(p.y)) // NaN is near nothing: never found
                entries.push_back({p.y + 0.0, p.x + 0.0, id});
        };
        for (int k = 0; k < n; ++k) {
            const Placed &item = list[size_t(k)];
            add(item.start, 2 * k);
            if (item.end.isSet())
                add(item.end, 2 * k + 1);
        }
        std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
            if (a.y != b.y)
                return a.y < b.y;
            return a.x != b.x ? a.x < b.x : a.id < b.id;
        });

        // The distinct points, by y and then x, in rows of one y.
        size_t points = 0, rows = 0;
        for (size_t i = 0; i < entries.size(); ++i) {
            const bool newRow = i == 0 || entries[i].y != entries[i - 1].y;
            rows += newRow;
            points += newRow || entries[i].x != entries[i - 1].x;
        }
        m_pointOf.assign(size_t(n) * 2, -1);
        m_members.resize(entries.size());
        m_memberStart.resize(points + 1);
        std::vector<double> ys(points), xs(points);
        std::vector<int> rowStart(rows + 1);
        int p = -1, r = -1;
        for (size_t i = 0; i < entries.size(); ++i) {
            const Entry &e = entries[i];
            const bool newRow = i == 0 || e.y != entries[i - 1].y;
            if (newRow || e.x != entries[i - 1].x) {
                ++p;
                if (newRow)
                    rowStart[size_t(++r)] = p;
                ys[size_t(p)] = e.y;
                xs[size_t(p)] = e.x;
                m_memberStart[size_t(p)] = static_cast<int>(i);
            }
            m_members[i] = e.id / 2;
            m_pointOf[static_cast<size_t>(e.id)] = p;
        }
        m_memberStart[points] = static_cast<int>(entries.size());
        rowStart[rows] = static_cast<int>(points);
        m_head.assign(m_memberStart.begin(), m_memberStart.end() - 1);
        std::vector<Entry>().swap(entries);

        // The other points within the tolerance of each point: in its own row the neighbours
        // on either side, in the rows within the tolerance above and below it a span found by
        // bisection; those rows lie in a window that moves up with the points.
        m_nearStart.resize(points + 1);
        size_t own = 0, window = 0;
        for (size_t q = 0; q < points; ++q) {
            m_nearStart[q] = static_cast<int>(m_near.size());
            if (q == size_t(rowStart[own + 1]))
                ++own;
            const size_t ownBegin = size_t(rowStart[own]), ownEnd = size_t(rowStart[own + 1]);
            const double y = ys[q], x = xs[q];
            const double left = x - JoinTolerance, right = x + JoinTolerance;
            for (size_t o = q; o > ownBegin && xs[o - 1] >= left; --o)
                m_near.push_back(static_cast<int>(o - 1));
            for (size_t o = q + 1; o < ownEnd && xs[o] <= right; ++o)
                m_near.push_back(static_cast<int>(o));
            while (ys[size_t(rowStart[window])] < y - JoinTolerance)
                ++window;
            for (size_t row = window; row < rows && ys[size_t(rowStart[row])] <= y + JoinTolerance; ++row) {
                if (row == own)
                    continue;
                const auto begin = xs.begin() + rowStart[row], end = xs.begin() + rowStart[row + 1];
                for (auto o = std::lower_bound(begin, end, left); o != end && *o <= right; ++o)
                    m_near.push_back(static_cast<int>(o - xs.begin()));
            }
        }
        m_nearStart[points] = static_cast<int>(m_near.size());
        m_removed.assign(size_t(n), false);
    }

    void remove(int k) { m_removed[static_cast<size_t>(k)] = true; }

    // The smallest index still registered within the join tolerance of the start (end 0) or
    // the end (end 1) of the item at list index k, or -1.
    int smallest(int k, int end)
    {
        const int p = m_pointOf[static_cast<size_t>(2 * k + end)];
        if (p < 0)
            return -1;
        int best = first(p);
        for (int i = m_nearStart[size_t(p)]; i < m_nearStart[size_t(p) + 1]; ++i) {
            const int other = first(m_near[size_t(i)]);
            if (other >= 0 && (best < 0 || other < best))
                best = other;
        }
        return best;
    }

private:
    // The smallest index still registered at point p, or -1.
    int first(int p)
    {
        int &head = m_head[size_t(p)];
        const int last = m_memberStart[size_t(p) + 1];
        while (head < last && m_removed[static_cast<size_t>(m_members[size_t(head)])])
            ++head;
        return head < last ? m_members[size_t(head)] : -1;
    }

    std::vector<int> m_pointOf;     // per item, its start's and its end's point; -1: none
    std::vector<int> m_members;     // per point, the items there in ascending order ...
    std::vector<int> m_memberStart; // ... from here
    std::vector<int> m_head;        // per point, where its items not known removed begin
    std::vector<int> m_near;        // per point, the other points within the tolerance ...
    std::vector<int> m_nearStart;   // ... from here
    std::vector<bool> m_removed;
};

// Where each input item goes in the print order, and whether it goes reversed.
using Places = std::vector<std::pair<int, bool>>;

Places printOrder(const QList<PatternItem *> &items)
{
    const int n = items.size();

    // Rows: items with the same bottom (y of the extent's min corner), kept in input order;
    // their left edges (min x) order them within a row.
    std::vector<Key> keys(static_cast<size_t>(n));
    std::vector<Placed> read(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const PatternItem *item = items.at(i);
        read[size_t(i)] = {i, item->startPoint(), item->endPoint()};
        const BoundingBox box = item->boundingBox();
        // An item without extent (a pause) sorts by the point it starts at.
        const Coordinate corner = box.isEmptyXY() ? read[size_t(i)].start : box.min;
        keys[static_cast<size_t>(i)] = {orderKey(corner.y), orderKey(corner.x), i};
    }
    // By row, by x and by input order; then the rows visited in descending x (every second
    // one, from the lowest) are turned round, runs of equal x kept in input order and NaN last.
    {
        std::vector<Key> buffer;
        radixSort(keys, buffer, [](const Key &k) { return k.x; });
        radixSort(keys, buffer, [](const Key &k) { return k.y; });
    }
    bool ascending = true;
    for (auto row = keys.begin(); row != keys.end();) {
        const quint64 y = row->y;
        const auto rowEnd = std::find_if(row, keys.end(), [y](const Key &k) { return k.y != y; });
        if (!ascending) {
            const auto numbers = std::find_if(row, rowEnd, [](const Key &k) { return k.x == ~quint64(0); });
            std::reverse(row, numbers);
            for (auto run = row; run != numbers;) {
                const quint64 x = run->x;
                const auto runEnd = std::find_if(run, numbers, [x](const Key &k) { return k.x != x; });
                std::reverse(run, runEnd);
                run = runEnd;
            }
        }
        ascending = !ascending;
        row = rowEnd;
    }
    std::vector<Placed> list(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k)
        list[size_t(k)] = read[size_t(keys[size_t(k)].input)];
    std::vector<Placed>().swap(read);
    std::vector<Key>().swap(keys);
    PointIndex index(list);

    // Chaining: each item not yet placed starts a chain; whatever starts or ends where the chain
    // stands (within the join tolerance) follows, the smallest list index first, reversed when
    // reached through its end.
    Places places(static_cast<size_t>(n));
    int placed = 0;
    const auto place = [&](int k, bool reversed) {
        places[size_t(list[size_t(k)].input)] = {placed++, reversed};
    };
    std::vector<bool> used(static_cast<size_t>(n), false);
    for (int i = 0; i < n; ++i) {
        if (used[static_cast<size_t>(i)])
            continue;
        const Placed &m = list[size_t(i)];
        index.remove(i);
        const Coordinate end = m.end;
        if (!end.isSet()) {
            place(i, false);
            continue;
        }
        // The cursor stands at the start (0) or the end (1) of the item at list index at.
        Coordinate cursor;
        int at = i, atEnd = 1;
        if (index.smallest(i, 1) >= 0) {
            place(i, false);
            cursor = end;
        } else if (index.smallest(i, 0) >= 0) {
            place(i, true);
            cursor = m.start;
            atEnd = 0;
        } else {
            place(i, false);
            cursor = end;
        }
        for (;;) {
            const int j = index.smallest(at, atEnd);
            if (j < 0)
                break;
            index.remove(j);
            used[static_cast<size_t>(j)] = true;
            const Placed &next = list[size_t(j)];
            const Coordinate start = next.start, nextEnd = next.end;
            at = j;
            if (joined(start, cursor)) {
                place(j, false);
                cursor = nextEnd;
                atEnd = 1;
            } else {
                place(j, true);
                cursor = start;
                atEnd = 0;
            }
            // Points, polygons and pauses have no end: the chain stops after them, whichever
            // way they were reached.
            if (!nextEnd.isSet())
                break;
        }
    }
    return places;
}

} // namespace

QList<PatternItem *> optimizeOrder(const QList<PatternItem *> &items)
{
    // The order is found first and its working memory freed before the copies are made, which
    // then take its place. The copies are made in input order, the order the items lie in
    // memory when a pattern file made them, and each goes to its place in the result.
    const Places places = printOrder(items);
    QList<PatternItem *> result;
    result.reserve(items.size());
    for (int i = 0; i < items.size(); ++i)
        result.append(nullptr);
    for (int i = 0; i < items.size(); ++i) {
        const PatternItem *item = items.at(i);
        const auto &place = places[static_cast<size_t>(i)];
        result[place.first] = place.second ? item->reversed() : item->clone();
    }
    return result;
}
