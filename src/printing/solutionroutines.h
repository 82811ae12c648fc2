#pragma once
// Moving the dispenser to a solution's well and handling the liquid there: go to a solution,
// rise to the safe height, empty into the waste well, mix, reload, rinse, and a cancellable
// wait. The print loop, the plate dock and the remote control use them. They block the GUI
// thread, move only directly, and report through the Progress (null only where stated).
//
// Times are seconds. A time of 0 (or below a millisecond) is no wait at all; a negative time
// waits until the progress is cancelled (and no time without a progress).

#include "coordinate.h"

class Progress;
class Solution;

// A routine fails (false) when cancelled, when its solution (or the waste or rinse solution it
// needs) has no target, and when a spray cannot run; nothing is sprayed or waited for where the
// head happens to stand.

// The "coordinate" property when set, else the well position on the solution's plate, else unset.
Coordinate solutionTarget(const Solution *solution);
bool goToSolution(const Solution *solution, Progress *progress);
bool raiseToSafeHeight(Progress *progress);
// progress may be null.
bool sprayEmpty(double seconds, Progress *progress);
bool mixSolution(double seconds, Progress *progress);
// True when the solution was sprayed into its waste well (or has none) and the head rose; false
// when cancelled or when the spray failed (the dispenser is then not empty).
bool emptySolution(const Solution *solution, Progress *progress);
bool reloadSolution(const Solution *solution, Progress *progress);
bool rinseSolution(const Solution *solution, Progress *progress);
// progress may be null.
bool waitSeconds(double seconds, Progress *progress);
// Why the latest failing routine failed (its logged warning), for the operator's message;
// empty when nothing failed since the last clear or when it was cancelled.
QString lastSolutionRoutineError();
void clearSolutionRoutineError();
