#!/usr/bin/env bash
# Builds Zanthor with its unit tests (Release, into build/) and runs them.
# JOBS=N sets the parallel compile and test jobs (default: the number of
# processors).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=tools/deps.sh
source "$root/tools/deps.sh"
jobs=$(zanthor_jobs)
"$root/tools/build.sh" --tests
zanthor_ctest "$root/build" "$jobs"
