#!/usr/bin/env bash
# Thread scaling of the search: time to a fixed depth over fixed middle-game positions with 1, 2, 4 and 8 threads.
#
# Usage: bench/thread_scaling.sh [build directory] [depth] [limit ms] [thread counts...]
# The build directory defaults to ./build (it must hold libzanthor_core_popcnt.a),
# the depth to 10, the time limit of the second table to 500 ms (0: no such
# table), the thread counts to 1 2 4 8. The driver is compiled
# against the engine library and run once; all counts are measured in that
# one run, so they share the machine's state.
set -euo pipefail

build_dir=${1:-build}
depth=${2:-10}
limit=${3:-500}
shift $(( $# > 3 ? 3 : $# ))
source_dir=$(cd "$(dirname "$0")/.." && pwd)
library="$build_dir/libzanthor_core_popcnt.a"
driver="$build_dir/thread_scaling"

if [[ ! -f "$library" ]]; then
    echo "no $library; build it first (cmake --build $build_dir --target zanthor_core_popcnt)" >&2
    exit 1
fi

${CXX:-g++} -std=c++17 -O3 -mpopcnt -DNDEBUG -DZANTHOR_POPCNT=1 -I"$source_dir/src" \
    "$source_dir/bench/thread_scaling.cpp" "$library" -lsqlite3 -lpthread -o "$driver"
exec "$driver" "$depth" "$limit" "$@"
