#pragma once
// The geometry behind the printing of filled polygons: the outline of each convex part is
// cleaned of points that add nothing, then covered by one continuous inward spiral whose
// rings lie half a feature width apart. All lengths are micrometres, pattern space.

#include "coordinate.h"

#include <QList>
#include <QVector>

class ItemPrinter;
class PatternItem;

namespace ItemPrinting {

// One record per edge k of a ring (from point k to point k + 1, cyclic).
struct EdgeOffset
{
    Coordinate direction{0, 0, 0}; // unit vector of the edge, zero for an edge of 0.01 or less
    double inset = 0;              // distance back from the corner k + 1 at which the next ring turns
};

// The lowest point of a ring: smallest y, and among equal y the smallest x.
Coordinate lowestVertex(const QVector<Coordinate> &points);

// The z component of (previous - point) x (next - point): how sharply the ring turns at point.
double cornerTurns(const Coordinate &previous, const Coordinate &point, const Coordinate &next);

// Drops the points on a straight run of a closed ring and doubled points; keeps reversals.
// Straightness is judged against the neighbours that are kept, so that a finely divided
// smooth outline (a 200-gon) keeps its shape instead of losing every vertex.
QVector<Coordinate> removeCollinearVertices(const QVector<Coordinate> &points);

// Tolerance (micrometres) within which a dropped point lies on the line between the kept
// points around it.
constexpr double CollinearTolerance = 0.5;

// A corner whose sine is below this does not turn: its inset is the half width itself.
constexpr double StraightCornerSine = 1e-6;

QVector<EdgeOffset> insetEdgeOffsets(const QVector<Coordinate> &ring, double halfWidth);

// The inward spiral over a convex, counter-clockwise ring for a feature width (micrometres):
// the outline first, then rings half a width further in, each the exact inset of the outline
// (its edges moved inwards, those that vanish dropped), each closing edge stopping where the
// next ring begins; it ends with one stroke along the core (the point or segment deepest
// inside) once the next ring would lie within a quarter width of it, so no ring is drawn
// twice. Empty for fewer than 3 points, no area, or a width that is not a positive finite
// number.
QVector<Coordinate> spiralFillPath(const QVector<Coordinate> &ring, double featureWidth);

// The ring a spiral's first pass runs along: the ring without doubled points, counter-clockwise,
// starting at ring[0]. The whole spiral lies inside it and passes through each of its corners.
// Empty when the spiral is (fewer than 3 points, a point that is not finite, or no area).
QVector<Coordinate> spiralOutline(const QVector<Coordinate> &ring);

// A filled polygon's convex parts in the order they print (by their lowest vertex, y then x),
// each cleaned of collinear points: the rings the spirals are built on.
QList<QVector<Coordinate>> printedParts(const QList<Coordinate> &vertices);

// Prints an item through the printer's primitives: its own print operation (nothing for a null
// item or printer).
void printItem(const PatternItem *item, ItemPrinter *printer);
// What a filled polygon's print does: splits the vertices into convex parts, orders them by
// their lowest vertex (y, then x), cleans each and prints one spiral per part; stops at the
// first part whose path fails. Without a positive feature width nothing is printed.
void printFilledPolygon(const QList<Coordinate> &vertices, ItemPrinter *printer);

} // namespace ItemPrinting
