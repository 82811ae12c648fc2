/*
 * Computes a well from its plate's A1 position, or from the first plate when the second has none.
 * The shorter overload takes robot and plates from the global instances and hands them to the
 * longer one.
 */
#include "wellposition.h"

#include "hardware.h"
#include "project.h"
#include "robot.h"
#include "solutionplate.h"

Coordinate wellPosition(const Robot *robot, const QList<SolutionPlate *> &plates, int plate,
                        const Coordinate &well)
{
    if (!robot)
        return {};
    const Coordinate a1 = robot->a1Well(plate);
    // value() gives null for an index outside the list.
    const SolutionPlate *own = plates.value(plate);
    if (a1.isSet()) {
        if (!own)
            return {};
        const Coordinate offset = own->wellOffset(well);
        return offset.isSet() ? a1 + offset : Coordinate();
    }
    const SolutionPlate *first = plates.value(0);
    // Only plate 1 inherits, so the recursive call for plate 0 cannot recurse again.
    if (plate == 1 && own && first && own->type() == first->type()) {
        const Coordinate p0 = wellPosition(robot, plates, 0, well);
        if (!p0.isSet())
            return p0;
        // With footprint minima at X 0 and 130, a well at X 20 on plate 0 gives 150.
        return p0 + (robot->plateBounds(1).min - robot->plateBounds(0).min);
    }
    return a1;
}

Coordinate wellPosition(int plate, const Coordinate &well)
{
    Hardware *hardware = Hardware::instance();
    Project *project = Project::instance();
    if (!hardware || !hardware->robot() || !project)
        return {};
    return wellPosition(hardware->robot(), project->plates(), plate, well);
}
