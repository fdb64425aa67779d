#!/usr/bin/env bash
# Plays fast self-play games with the match runner for the evaluation tuner.
#
# Usage: tools/selfplay_games.sh OUTDIR [CHUNKS] [DEPTH] [CONCURRENCY] [ENGINE]
#
# The balanced openings are split into chunks of 100; chunk k plays openings
# 100k+1 .. 100k+100 with both colours (200 games) into OUTDIR/games-K.pgn.
# A chunk whose PGN already holds all its games is skipped, so an interrupted
# run resumes where it stopped (the unfinished chunk is played again).
# Progress goes to standard error. Defaults: 40 chunks (8,000 games), depth 4,
# 4 games at once, build/zanthor copied to OUTDIR/engine first.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${1:?usage: selfplay_games.sh OUTDIR [CHUNKS] [DEPTH] [CONCURRENCY] [ENGINE]}
chunks=${2:-40}
depth=${3:-4}
concurrency=${4:-4}
engine=${5:-$root/build/zanthor}
match=${MATCH_DIR:-$root/../shared/match}
openings=$match/openings/balanced.txt
per_chunk=100

mkdir -p "$out"
# The engine is copied once so that a rebuild does not change it mid-run.
[ -x "$out/engine" ] || cp "$engine" "$out/engine"
mapfile -t lines < <(grep -v '^#' "$openings" | grep -v '^[[:space:]]*$')
total=${#lines[@]}

for ((k = 0; k < chunks; ++k)); do
    first=$((k * per_chunk))
    [ "$first" -ge "$total" ] && { echo "no openings left for chunk $k" >&2; break; }
    pgn=$out/games-$k.pgn
    want=$(( (total - first < per_chunk ? total - first : per_chunk) * 2 ))
    if [ -f "$pgn" ] && [ "$(grep -c '^\[Result ' "$pgn")" -ge "$want" ]; then
        continue
    fi
    rm -f "$pgn"
    printf '%s\n' "${lines[@]:first:per_chunk}" >"$out/openings-$k.txt"
    start=$(date +%s)
    node "$match/match.js" \
        -e "name=a,cmd=$out/engine --threads 1 --memory 1 --nobook" \
        -e "name=b,cmd=$out/engine --threads 1 --memory 1 --nobook" \
        --depth "$depth" --openings "$out/openings-$k.txt" --concurrency "$concurrency" \
        --quiet --pgn "$pgn.part" >/dev/null
    mv "$pgn.part" "$pgn"
    echo "chunk $((k + 1))/$chunks: $(grep -c '^\[Result ' "$pgn") games in $(($(date +%s) - start)) s" >&2
done
echo "games: $(cat "$out"/games-*.pgn 2>/dev/null | grep -c '^\[Result ' || true)" >&2
