/*
 * Sizes the solution changes of a print in two independent ways. One walks the layers and counts
 * how often the looked-up solution switches, for the bar; the other adds up the routine times
 * stored on the two solutions and returns seconds.
 */
#include "printbar.h"

#include "project.h"
#include "solution.h"
#include "solutionlayer.h"

#include <algorithm>
#include <cmath>

namespace {
// The routines' defaults where a solution does not say.
double seconds(const Solution *solution, const char *key, double defaultValue)
{
    bool ok = false;
    const double value = solution->property(QLatin1String(key), defaultValue).toDouble(&ok);
    // A stored zero is kept, as a step may take no time; negative, non-finite or unreadable values
    // give the default.
    return ok && std::isfinite(value) && value > 0 ? value : (ok && value == 0 ? 0 : defaultValue);
}

const Solution *solutionOf(const SolutionLayer *layer)
{
    const Project *project = Project::instance();
    const int id = layer->solutionId();
    return project && id > 0 ? project->solutionById(id) : nullptr;
}

// The moves to the wells and up again: a few seconds each time.
constexpr double MovesSeconds = 5;
} // namespace

PrintBar planPrintBar(const QList<SolutionLayer *> &layers, int patternPasses, int items)
{
    PrintBar bar;
    bar.items = items;
    bar.changeWeight = std::max(1, items / 20);
    const Solution *loaded = nullptr;
    for (int p = 0; p < patternPasses; ++p) {
        if (patternPasses == 2 && p == 1)
            continue;
        for (const SolutionLayer *layer : layers) {
            const Solution *solution = solutionOf(layer);
            // Solutions compare by pointer, so layers with A, A, B count two changes, and a layer
            // without a solution after A counts as one too.
            if (solution != loaded) {
                ++bar.changes;
                loaded = solution;
            }
        }
    }
    return bar;
}

double solutionChangeSeconds(const Solution *from, const Solution *to)
{
    double total = MovesSeconds;
    if (from) {
        const double empty = seconds(from, "empty_time", 20.0);
        const double soak = seconds(from, "reload_time", 10.0);
        const double cycles = std::clamp(seconds(from, "rinse_cycles", 3.0), 0.0, 1000.0);
        // With the defaults, emptying adds 20 and three rinses add 3 * (10 + 20 + 5), so leaving a
        // solution takes 130 seconds including the opening 5.
        total += empty + cycles * (soak + empty + MovesSeconds);
    }
    if (to)
        total += seconds(to, "mix_time", 0.0) + seconds(to, "reload_time", 10.0) + MovesSeconds;
    return total;
}
