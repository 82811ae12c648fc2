// The print-order optimiser on 10k, 100k and 1M items, against its floor, OptimiserFloor: the
// least work for the same result, given the answer. That is reading every item's extent and end
// points once (what the order depends on) and making every copy the result holds, a clone or a
// reversed copy, each put at its place in a reserved list. Both walk the items in input order,
// the order a pattern file allocates them in. What the optimiser adds on top is the row sort,
// the serpentine, the point index and the chaining. The summary prints the time per N log2 N,
// which stays flat when the ordering is O(N log N). Each figure is the median of repetitions,
// taken just before its floor's.

#include "lineitem.h"
#include "optimizeorder.h"
#include "pointitem.h"

#include <QHash>
#include <QMap>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// Rows of touching segments in shuffled order, a third of them reversed, and some points: the
// serpentine, the chaining and the reversals all have work to do. The items are made in that
// shuffled order, as a reader makes them in file order.
const QList<PatternItem *> &items(int n)
{
    static QMap<int, QList<PatternItem *>> made;
    auto it = made.find(n);
    if (it != made.end())
        return it.value();
    std::vector<int> order(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k)
        order[size_t(k)] = k;
    QRandomGenerator random(3);
    for (int i = n - 1; i > 0; --i)
        std::swap(order[size_t(i)], order[size_t(random.bounded(i + 1))]);
    QList<PatternItem *> list;
    list.reserve(n);
    const int perRow = 1000;
    for (int k : order) {
        const double x = (k % perRow) * 100.0, y = (k / perRow) * 100.0;
        if (k % 10 == 9)
            list << new PointItem(Coordinate(x + 50, y + 50, 0), 0, false, 0);
        else if (k % 3 == 0)
            list << new LineItem(Coordinate(x + 100, y, 0), Coordinate(x, y, 0), 0, 0, false, 0);
        else
            list << new LineItem(Coordinate(x, y, 0), Coordinate(x + 100, y, 0), 0, 0, false, 0);
    }
    return made.insert(n, list).value();
}

// The answer for the floor: per input item, its place in the optimiser's result and whether it
// comes reversed. Every item of the drawing above has its own start and end.
struct Answer
{
    std::vector<int> place;
    std::vector<char> reversed;
};

const Answer &answer(int n)
{
    static QMap<int, Answer> made;
    auto it = made.find(n);
    if (it != made.end())
        return it.value();
    const QList<PatternItem *> &input = items(n);
    const auto key = [](const Coordinate &a, const Coordinate &b) {
        return qMakePair(qMakePair(a.x, a.y), qMakePair(b.x, b.y));
    };
    QHash<QPair<QPair<double, double>, QPair<double, double>>, int> placeOf;
    const QList<PatternItem *> output = optimizeOrder(input);
    for (int k = 0; k < output.size(); ++k)
        placeOf.insert(key(output[k]->startPoint(), output[k]->endPoint()), k);
    Answer result;
    for (const PatternItem *item : input) {
        const auto same = placeOf.constFind(key(item->startPoint(), item->endPoint()));
        if (same != placeOf.constEnd()) {
            result.place.push_back(same.value());
            result.reversed.push_back(false);
        } else {
            result.place.push_back(placeOf.value(key(item->endPoint(), item->startPoint()), -1));
            result.reversed.push_back(true);
        }
    }
    qDeleteAll(output);
    return made.insert(n, result).value();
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
    const Answer &plan = answer(int(state.range(0)));
    for (int place : plan.place) {
        if (place < 0) {
            state.SkipWithError("an item the optimiser's result does not hold");
            return;
        }
    }
    for (auto _ : state) {
        QList<PatternItem *> output;
        output.reserve(input.size());
        for (int i = 0; i < input.size(); ++i)
            output.append(nullptr);
        for (int i = 0; i < input.size(); ++i) {
            const PatternItem *item = input.at(i);
            benchmark::DoNotOptimize(item->boundingBox());
            benchmark::DoNotOptimize(item->startPoint());
            benchmark::DoNotOptimize(item->endPoint());
            output[plan.place[size_t(i)]] = plan.reversed[size_t(i)] ? item->reversed() : item->clone();
        }
        state.PauseTiming();
        qDeleteAll(output);
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(Optimiser)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);
BENCHMARK(OptimiserFloor)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);
BENCHMARK(Optimiser)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);
BENCHMARK(OptimiserFloor)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);
BENCHMARK(Optimiser)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);
BENCHMARK(OptimiserFloor)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);
