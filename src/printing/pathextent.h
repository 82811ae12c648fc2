#pragma once
// Whether a print stays on the platen: the extent of the robot targets a print sends (each
// item's path mapped to robot space, with the lifted travels between paths), and the refusal
// that names the axes on which it leaves the robot's platen box. The print loop checks it
// before its first move; the check-list planner asks the same question for its preview.

#include "boundingbox.h"
#include "coordinate.h"

#include <QString>
#include <QVector>

#include <functional>

class PatternItem;

class PathExtent
{
public:
    using Transform = std::function<Coordinate(const Coordinate &)>;

    // start: where the head stands (robot space) when the first travel begins; may be unset.
    // planeOnly: only X and Y will be asked of the extent (refusal with checkZ false), and the
    // transform is affine in X and Y (translations, turns and shears, as the print's are).
    // A filled polygon then counts by the corners of the rings its spirals start on: the whole
    // fill lies inside them, so its spirals need not be built.
    explicit PathExtent(const Coordinate &start = Coordinate(), bool planeOnly = false);

    // Adds the path of one item, every pattern point mapped by transform. A travel to a path's
    // start rises by lift above the higher of both ends first, as the printer's travels do.
    // Points that map to an unset Coordinate are left out.
    void addItem(const PatternItem *item, double featureWidth, const Transform &transform, double lift);
    void add(const Coordinate &robotPoint);
    const BoundingBox &box() const { return m_box; }
    // True when some mapped point was not finite: no box can hold it.
    bool hasInvalidPoint() const { return m_invalid; }

    // The refusal (X and Y only) for the paths of the items printed in this order from start,
    // the transform being affine in X and Y. Every item's path lies inside its bounding box
    // and the mapped corners of a box hold the mapped box: when those stay inside the platen,
    // so does the path, and no path is built. Otherwise the walk decides and names the extents.
    static QString planeRefusal(const Coordinate &start, const QVector<const PatternItem *> &items,
                                double featureWidth, const Transform &transform, const BoundingBox &platen);

    // Empty when the path lies inside the platen box (bounds included); else the refusal,
    // naming each axis the path leaves with both extents. checkZ false compares X and Y only
    // (for a plan that does not know the heights the print will use).
    QString refusal(const BoundingBox &platen, bool checkZ) const;

private:
    friend class PathWalker;
    void travel(const Coordinate &to, double lift);
    // The plane-only bound of a filled polygon; false (nothing added) for any other item.
    bool addFilledPolygonOutline(const PatternItem *item, double featureWidth, const Transform &transform,
                                 double lift);

    Coordinate m_last;
    bool m_planeOnly = false;
    BoundingBox m_box;
    bool m_invalid = false;
};
