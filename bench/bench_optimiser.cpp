// The print-order optimiser on 10k, 100k and 1M items, against its floor, OptimiserFloor: one
// clone of every input item appended to a reserved list, in input order. That is the output the
// optimiser has to hand out anyway (each clone a new QObject, so the floor is mostly allocation);
// what the optimiser adds on top is reading every item's extent and end points, the row sort,
// the serpentine, the point index and the chaining. The summary prints the time per N log2 N,
// which stays flat when the ordering is O(N log N).

#include "lineitem.h"
#include "optimizeorder.h"
#include "pointitem.h"

#include <QMap>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

// Rows of touching segments in shuffled order, a third of them reversed, and some points: the
// serpentine, the chaining and the reversals all have work to do.
const QList<PatternItem *> &items(int n)
{
    static QMap<int, QList<PatternItem *>> made;
    auto it = made.find(n);
    if (it != made.end())
        return it.value();
    QList<PatternItem *> list;
    list.reserve(n);
    const int perRow = 1000;
    for (int k = 0; k < n; ++k) {
        const double x = (k % perRow) * 100.0, y = (k / perRow) * 100.0;
        if (k % 10 == 9)
            list << new PointItem(Coordinate(x + 50, y + 50, 0), 0, false, 0);
        else if (k % 3 == 0)
            list << new LineItem(Coordinate(x + 100, y, 0), Coordinate(x, y, 0), 0, 0, false, 0);
        else
            list << new LineItem(Coordinate(x, y, 0), Coordinate(x + 100, y, 0), 0, 0, false, 0);
    }
    QRandomGenerator random(3);
    for (int i = n - 1; i > 0; --i)
        list.swapItemsAt(i, int(random.bounded(i + 1)));
    return made.insert(n, list).value();
}

void Optimiser(benchmark::State &state)
{
    const QList<PatternItem *> &input = items(int(state.range(0)));
    for (auto _ : state) {
        QList<PatternItem *> output = optimizeOrder(input);
        state.PauseTiming();
        if (output.size() != input.size())
            state.SkipWithError("lost items");
        qDeleteAll(output);
        state.ResumeTiming();
    }
}

void OptimiserFloor(benchmark::State &state)
{
    const QList<PatternItem *> &input = items(int(state.range(0)));
    for (auto _ : state) {
        QList<PatternItem *> output;
        output.reserve(input.size());
        for (const PatternItem *item : input)
            output.append(item->clone());
        state.PauseTiming();
        qDeleteAll(output);
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(Optimiser)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(OptimiserFloor)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->MinTime(2);
