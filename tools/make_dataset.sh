#!/usr/bin/env bash
# Makes the evaluation tuner's data set: fast self-play games (tools/selfplay_games.sh,
# resumable by chunks), then the quiet positions of each finished chunk, labelled
# with the game results, as OUTDIR/positions-K.txt (zanthor_tune extract).
#
# Usage: tools/make_dataset.sh OUTDIR [CHUNKS] [DEPTH] [CONCURRENCY]
# Run it again to resume or to extend with more chunks; then
#   build/zanthor_tune tune OUTDIR/positions-*.txt
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${1:?usage: make_dataset.sh OUTDIR [CHUNKS] [DEPTH] [CONCURRENCY]}
tune=${ZANTHOR_TUNE:-$root/build/zanthor_tune}
"$root/tools/selfplay_games.sh" "$@"
total=0
for pgn in "$out"/games-*.pgn; do
    [ -e "$pgn" ] || continue
    k=${pgn##*/games-}
    k=${k%.pgn}
    positions=$out/positions-$k.txt
    [ -f "$positions" ] && [ "$positions" -nt "$pgn" ] || "$tune" extract "$positions" "$pgn"
    total=$((total + $(wc -l <"$positions")))
done
echo "positions: $total" >&2
