#pragma once
// What a pattern item needs from the printer to print itself: travel, draw, draw a polyline and
// dispense in place, in pattern coordinates (micrometres). The print engine implements it; the
// items never see robots, calibrations or offsets.

#include "coordinate.h"

#include <QList>

class ItemPrinter
{
public:
    virtual ~ItemPrinter() = default;

    // Travels to the point with the dispenser off; false when the print has to stop.
    virtual bool moveTo(const Coordinate &point) = 0;
    // Draws a straight segment from the current position with the dispenser on; false to stop.
    virtual bool lineTo(const Coordinate &point) = 0;
    // Nothing (true) for an empty list; else moveTo the first point and lineTo each further one,
    // stopping at the first false and answering it.
    virtual bool printPath(const QList<Coordinate> &points);
    // Dispenses, cures or waits in place (by the printer's phase) for the time in seconds.
    virtual void activate(double seconds) = 0;
    // Line width of the pattern being printed, micrometres.
    virtual double featureWidth() const = 0;
};
