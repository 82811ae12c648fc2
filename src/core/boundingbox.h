#pragma once
// The extent of items, patterns, the platen and the plates: a minimum and a maximum corner.
// The empty box starts every union; it is empty because its minimum exceeds its maximum.

#include "coordinate.h"

struct BoundingBox
{
    static constexpr double Max = 1.7976931348623157e308;

    Coordinate min{Max, Max, Max};
    Coordinate max{-Max, -Max, -Max};

    BoundingBox() = default;
    BoundingBox(const Coordinate &min_, const Coordinate &max_) : min(min_), max(max_) {}

    bool isEmpty() const { return min.x > max.x || min.y > max.y || min.z > max.z; }
    // Empty in the XY plane alone (2-D extents leave z at the empty values).
    bool isEmptyXY() const { return min.x > max.x || min.y > max.y; }

    void unite(const Coordinate &c)
    {
        for (int a = 0; a < 3; ++a) {
            if (c[a] < min[a])
                min[a] = c[a];
            if (c[a] > max[a])
                max[a] = c[a];
        }
    }
    void unite(const BoundingBox &b)
    {
        if (b.isEmpty())
            return;
        unite(b.min);
        unite(b.max);
    }
    bool containsXY(const Coordinate &c) const
    {
        return c.x >= min.x && c.x <= max.x && c.y >= min.y && c.y <= max.y;
    }
    Coordinate center() const { return {(min.x + max.x) / 2, (min.y + max.y) / 2, (min.z + max.z) / 2}; }
    bool operator==(const BoundingBox &o) const { return min == o.min && max == o.max; }
    bool operator!=(const BoundingBox &o) const { return !(*this == o); }
};
