#!/usr/bin/env bash
# Builds Zanthor, then runs it as a GUI would: it answers the UCI or xboard
# protocol on standard input and output. Extra arguments go to the engine,
# e.g. tools/run.sh --threads 2 uci
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/tools/build.sh" >&2
exec "$root/build/zanthor" "$@"
