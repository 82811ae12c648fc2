#pragma once
// What a stopped print leaves behind so that a new printer for the same pattern and options
// can continue where it stopped: the positions the transform depends on, the last operation
// printed and the solution that is in the dispenser.

#include "coordinate.h"

struct ResumeState
{
    Coordinate robotPosition;  // last point the printer commanded the robot to
    Coordinate reference;      // robot point onto which the pattern origin is mapped
    Coordinate lastPosition;   // last point of the drawn path, robot space
    Coordinate lastTarget;     // last path point, pattern space
    Coordinate startPosition;  // robot position when the first print began
    Coordinate offset;         // correction added to every transformed point
    int lastPrintedIndex = -1; // highest item-operation index printed; -1 for none
    // Id of the solution in the dispenser when the print stopped; 0 for none. A resumed print
    // starts with it loaded instead of walking the earlier layers' solution changes again.
    int solutionId = 0;

    bool isEmpty() const { return !reference.isSet() && lastPrintedIndex < 0; }
};
