/*
 * Reduces a polyline to the implementer's moveTo and lineTo, so a single point only travels.
 */
#include "itemprinter.h"

bool ItemPrinter::printPath(const QList<Coordinate> &points)
{
    if (points.isEmpty())
        return true;
    if (!moveTo(points.first()))
        return false;
    for (int i = 1; i < points.size(); ++i) {
        if (!lineTo(points.at(i)))
            return false;
    }
    return true;
}
