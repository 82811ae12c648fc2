#pragma once
// What the dispenser holds as far as the program knows: the id of the solution last loaded
// into it, 0 when it is empty or nobody knows. A paused print leaves its solution here; the
// operator's routines in the solution plate dock record what they leave, so that a resumed
// print finds the dispenser as it really is (after an Empty it reloads).

class Progress;
class Solution;

namespace DispenserContents {

int solutionId();
void setSolutionId(int id);

// The plate dock's Reload, Empty and Rinse: the routine, then what it leaves. A completed
// reload leaves its solution; a cancelled or failed one, an empty and a rinse (whole or not)
// leave nothing anybody can rely on.
bool reload(const Solution *solution, Progress *progress);
bool empty(const Solution *solution, Progress *progress);
bool rinse(const Solution *solution, Progress *progress);

} // namespace DispenserContents
