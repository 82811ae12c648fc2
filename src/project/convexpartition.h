#pragma once
// Splitting a simple polygon into convex parts (Hertel-Mehlhorn): an ear-clipping triangulation
// whose diagonals are removed wherever the two neighbouring pieces stay convex together. Filled
// polygons are printed part by part. Work is O(n^2) in the vertex count.

#include "coordinate.h"

#include <QList>
#include <QPointF>
#include <QVector>

// The working polygon: x and y only (z is not carried).
struct PartitionPolygon
{
    QVector<QPointF> points;
    bool hole = false;

    int count() const { return points.size(); }
    // Sign of the shoelace sum: 1 counter-clockwise, -1 clockwise, 0 for zero area.
    int orientation() const;
    // Reverses the points when the orientation is not 0 and differs from the wanted one.
    void setOrientation(int wanted);
};

// Appends the convex parts of the polygon; false for fewer than 3 points or when the
// triangulation finds no ear.
bool convexPartitionHM(const PartitionPolygon &polygon, QList<PartitionPolygon> &parts);
// Appends the triangles; false for fewer than 3 points or when no ear is found.
bool triangulateEarClipping(const PartitionPolygon &polygon, QList<PartitionPolygon> &triangles);

// The entry point for callers: the vertices made counter-clockwise and partitioned; each part a
// counter-clockwise list with z 0. Empty when the polygon cannot be partitioned.
QList<QList<Coordinate>> convexPartition(const QList<Coordinate> &vertices);
