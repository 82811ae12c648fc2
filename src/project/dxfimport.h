#pragma once
// Reading a DXF drawing into a pattern: layers become solution layers, points, lines, arcs,
// circles, polylines and block inserts become items, drawing units become micrometres and the
// y axis is flipped. Only model space is read, as seen from the top: entities drawn in a plane
// of their own are projected onto it. dxflib does the parsing behind a private adapter in
// dxfimport.cpp; the drawing is checked first, since dxflib trusts the counts a file declares.

#include <QByteArray>
#include <QList>
#include <QPointF>

class Pattern;
class QString;

// Sets the pattern's "featureWidth" to 50 and adds the drawing's layers and items. False when
// the file cannot be opened (no message) or the drawing is refused (a warning says why: binary
// DXF, hostile counts, too many items); a refused drawing adds nothing. A read drawing logs one
// line of what was imported and skipped by entity type, as a warning when nothing was.
bool importDxf(Pattern *pattern, const QString &path);
// The same for a drawing already in memory; name stands for it in messages.
bool importDxfData(Pattern *pattern, QByteArray data, const QString &name);

// The points of a bulged polyline segment from start to end in drawing units: the start point
// and the points along the arc before the end point, which the next vertex supplies. The chords
// lie within the arc items' chord depth of the arc, for a drawing unit of the given size. A
// bulge too small to bend the segment gives the start point alone.
QList<QPointF> bulgeArcPoints(const QPointF &start, const QPointF &end, double bulge,
                              double micrometresPerUnit = 1000);
