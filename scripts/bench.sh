#!/bin/sh
# Builds the benchmarks in release mode and runs them; every figure is printed beside its floor
# with the ratio. Extra arguments go to Google Benchmark (e.g. --benchmark_filter=Dxf).
#   scripts/bench.sh [build-dir] [benchmark options...]
# The convex partition is measured against CGAL's (Debian's libcgal-dev, for the benchmarks only),
# which is installed here when it is missing.
set -e
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-"$source_dir/build-bench"}
[ $# -gt 0 ] && shift
missing=""
for p in libcgal-dev libgmp-dev libmpfr-dev; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo=sudo
    echo "Installing:$missing"
    $sudo apt-get update -qq
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing </dev/null ||
        echo "CGAL could not be installed: the partition benchmarks run without their CGAL floor"
fi
cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DVELLACOR_BUILD_BENCH=ON -DVELLACOR_BUILD_TESTS=OFF -DVELLACOR_BENCH_CGAL=ON >/dev/null
cmake --build "$build_dir" --target vellacor_bench -j "${BENCH_JOBS:-4}"
exec "$build_dir/bench/vellacor_bench" "$@"
