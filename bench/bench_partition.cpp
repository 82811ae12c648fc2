// Convex partition of comb, star and spiral polygons of 100, 1,000 and 5,000 vertices.

#include "polygonitem.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// n / 4 teeth of width 1 and height 10 standing on a base of height 1; many reflex corners.
QList<Coordinate> comb(int n)
{
    const int teeth = std::max(1, n / 4);
    QList<Coordinate> v;
    v << Coordinate(0, 0) << Coordinate(2 * teeth - 1, 0);
    for (int i = teeth - 1; i >= 0; --i) {
        v << Coordinate(2 * i + 1, 10) << Coordinate(2 * i, 10);
        if (i > 0)
            v << Coordinate(2 * i, 1) << Coordinate(2 * i - 1, 1);
    }
    return v;
}

// Alternating outer and inner radius: every inner vertex reflex.
QList<Coordinate> star(int n)
{
    QList<Coordinate> v;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * M_PI * i / n;
        const double r = i % 2 ? 40 : 100;
        v << Coordinate(r * std::cos(a), r * std::sin(a));
    }
    return v;
}

// A band of width 3 wound four times (turns 2 pi apart): out along the outer edge, back along
// the inner one.
QList<Coordinate> spiral(int n)
{
    const int half = n / 2;
    const double turns = 4 * 2 * M_PI;
    QList<Coordinate> v;
    for (int i = 0; i < half; ++i) {
        const double t = turns * i / (half - 1);
        v << Coordinate((5 + t) * std::cos(t), (5 + t) * std::sin(t));
    }
    for (int i = half - 1; i >= 0; --i) {
        const double t = turns * i / (half - 1);
        v << Coordinate((2 + t) * std::cos(t), (2 + t) * std::sin(t));
    }
    return v;
}

template <QList<Coordinate> (*shape)(int)> void Partition(benchmark::State &state)
{
    const QList<Coordinate> vertices = shape(int(state.range(0)));
    size_t parts = 0;
    for (auto _ : state) {
        const QList<QList<Coordinate>> result = PolygonItem::convexParts(vertices);
        parts = size_t(result.size());
        benchmark::DoNotOptimize(result);
    }
    if (parts == 0)
        state.SkipWithError("no parts");
    state.counters["parts"] = double(parts);
}

void PartitionComb(benchmark::State &state)
{
    Partition<comb>(state);
}
void PartitionStar(benchmark::State &state)
{
    Partition<star>(state);
}
void PartitionSpiral(benchmark::State &state)
{
    Partition<spiral>(state);
}

} // namespace

BENCHMARK(PartitionComb)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(PartitionStar)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(PartitionSpiral)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
