/*
 * Keeps one id for the whole process and sets it after each routine returns, passing the routine's
 * own result on to the caller.
 */
#include "dispensercontents.h"

#include "solution.h"
#include "solutionroutines.h"

namespace {
int g_solutionId = 0;
} // namespace

int DispenserContents::solutionId()
{
    return g_solutionId;
}

void DispenserContents::setSolutionId(int id)
{
    // Negative ids are stored as 0, the value for unknown contents.
    g_solutionId = id > 0 ? id : 0;
}

bool DispenserContents::reload(const Solution *solution, Progress *progress)
{
    const bool ok = reloadSolution(solution, progress);
    // A null solution records 0 even when the routine reports success.
    setSolutionId(ok && solution ? solution->property(QStringLiteral("id")).toInt() : 0);
    return ok;
}

bool DispenserContents::empty(const Solution *solution, Progress *progress)
{
    const bool ok = emptySolution(solution, progress);
    setSolutionId(0);
    return ok;
}

bool DispenserContents::rinse(const Solution *solution, Progress *progress)
{
    const bool ok = rinseSolution(solution, progress);
    setSolutionId(0);
    return ok;
}
