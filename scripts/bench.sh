#!/bin/sh
# Builds the benchmarks in release mode and runs them; every figure is printed beside its floor
# with the ratio. Extra arguments go to Google Benchmark (e.g. --benchmark_filter=Dxf).
#   scripts/bench.sh [build-dir] [benchmark options...]
set -e
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-"$source_dir/build-bench"}
[ $# -gt 0 ] && shift
cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DVELLACOR_BUILD_BENCH=ON -DVELLACOR_BUILD_TESTS=OFF >/dev/null
cmake --build "$build_dir" --target vellacor_bench -j "${BENCH_JOBS:-4}"
exec "$build_dir/bench/vellacor_bench" "$@"
