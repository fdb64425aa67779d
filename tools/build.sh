#!/usr/bin/env bash
# Builds Zanthor (Release) into build/: the programs zanthor and
# zanthor_popcnt and the empty opening_book.db next to them.
# Usage: tools/build.sh [--tests]   (--tests also builds the unit tests)
# JOBS=N sets the parallel compile jobs (default: the number of processors).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=tools/deps.sh
source "$root/tools/deps.sh"

tests=OFF
[ "${1:-}" = --tests ] && tests=ON
if [ "$tests" = ON ]; then zanthor_ensure_deps --tests; else zanthor_ensure_deps; fi

jobs=$(zanthor_jobs)
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release -DZANTHOR_BUILD_TESTS=$tests >/dev/null
cmake --build "$root/build" -j"$jobs"
