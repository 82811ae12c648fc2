#pragma once
// Where a plate well lies on the stage: the plate's taught A1 well plus the well's offset from
// A1 (the plate's pitch). A second plate of the same type that was never taught inherits the
// first plate's wells, shifted by the distance between the two plate footprints.

#include "coordinate.h"

#include <QList>

class Robot;
class SolutionPlate;

// For the current robot of the hardware aggregate and the project's plates; the unset
// Coordinate when there is no robot or the position cannot be derived.
Coordinate wellPosition(int plate, const Coordinate &well);
// The same for a given robot and plates (index 0 and 1).
Coordinate wellPosition(const Robot *robot, const QList<SolutionPlate *> &plates, int plate,
                        const Coordinate &well);
