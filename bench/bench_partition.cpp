// Convex partition of comb, star and spiral polygons of 100, 1,000 and 5,000 vertices. Each
// figure counts its parts; with CGAL at hand (scripts/bench.sh installs it) the floor beside it,
// PartitionXFloor, is CGAL's Greene partition of the same polygon, from the same vertex list to
// the same list of parts, and the figure also shows the parts against CGAL's (partsRatio).
// CGAL is a yardstick here only: the program does not use it.

#include "polygonitem.h"

#include <benchmark/benchmark.h>

#ifdef VELLACOR_BENCH_CGAL
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Partition_traits_2.h>
#include <CGAL/partition_2.h>
#endif

#include <cmath>
#include <list>
#include <vector>

namespace {

// n / 4 teeth of width 1 and height 10 standing on a base of height 1: the gaps between the
// teeth all lie on one line, so the best partition has straight corners there.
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

using Shape = QList<Coordinate> (*)(int);

#ifdef VELLACOR_BENCH_CGAL
using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using Traits = CGAL::Partition_traits_2<Kernel>;

// CGAL's Greene partition from the vertex list: made counter-clockwise, as it requires.
std::list<Traits::Polygon_2> greenePartition(const QList<Coordinate> &vertices)
{
    Traits::Polygon_2 polygon;
    for (const Coordinate &c : vertices)
        polygon.push_back(Traits::Point_2(c.x, c.y));
    if (polygon.is_clockwise_oriented())
        polygon.reverse_orientation();
    std::list<Traits::Polygon_2> parts;
    CGAL::greene_approx_convex_partition_2(polygon.vertices_begin(), polygon.vertices_end(),
                                           std::back_inserter(parts));
    return parts;
}
#endif

void Partition(benchmark::State &state, Shape shape)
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
#ifdef VELLACOR_BENCH_CGAL
    const size_t floorParts = greenePartition(vertices).size();
    state.counters["cgalParts"] = double(floorParts);
    state.counters["partsRatio"] = double(parts) / double(floorParts);
#endif
}

#ifdef VELLACOR_BENCH_CGAL
void PartitionFloor(benchmark::State &state, Shape shape)
{
    const QList<Coordinate> vertices = shape(int(state.range(0)));
    size_t parts = 0;
    for (auto _ : state) {
        const std::list<Traits::Polygon_2> result = greenePartition(vertices);
        parts = result.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["parts"] = double(parts);
}
#endif

} // namespace

// Each figure just before its floor, so that both are measured under the same load. The names
// read Partition/<family>/<vertices> and PartitionFloor/<family>/<vertices>.
#define PARTITION_BENCHMARK(name, family)                                                                    \
    BENCHMARK_CAPTURE(name, family, family)                                                                  \
        ->Arg(100)                                                                                           \
        ->Arg(1000)                                                                                          \
        ->Arg(5000)                                                                                          \
        ->Unit(benchmark::kMillisecond)                                                                      \
        ->MinTime(1)
#ifdef VELLACOR_BENCH_CGAL
#define PARTITION_BENCHMARKS(family)                                                                         \
    PARTITION_BENCHMARK(Partition, family);                                                                  \
    PARTITION_BENCHMARK(PartitionFloor, family)
#else
#define PARTITION_BENCHMARKS(family) PARTITION_BENCHMARK(Partition, family)
#endif

PARTITION_BENCHMARKS(comb);
PARTITION_BENCHMARKS(star);
PARTITION_BENCHMARKS(spiral);
