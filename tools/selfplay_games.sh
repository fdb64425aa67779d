#!/usr/bin/env bash
# Plays fast self-play games with the match runner for the evaluation tuner.
#
# Usage: tools/selfplay_games.sh OUTDIR [CHUNKS] [DEPTH] [CONCURRENCY] [ENGINE]
#
# The balanced openings are split into chunks of 100; chunk k plays openings
# 100k+1 .. 100k+100 with both colours (200 games) into OUTDIR/games-K.pgn.
# Once the openings run out (chunk 40 with 4,000 openings), the chunks start
# over from the first openings one ply deeper (chunk 40 plays the openings of
# chunk 0 at DEPTH + 1, chunk 80 at DEPTH + 2), so that the games differ.
# A chunk whose PGN already holds all its games is skipped, so an interrupted
# run resumes where it stopped (the unfinished chunk is played again).
# The runner's logs of a game that ends abandoned (a crash or a silent engine)
# are kept in OUTDIR/abandoned-K/; the others are removed after each chunk.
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
per_pass=$(((total + per_chunk - 1) / per_chunk))

for ((k = 0; k < chunks; ++k)); do
    first=$(((k % per_pass) * per_chunk))
    chunk_depth=$((depth + k / per_pass))
    pgn=$out/games-$k.pgn
    want=$(((total - first < per_chunk ? total - first : per_chunk) * 2))
    if [ -f "$pgn" ] && [ "$(grep -c '^\[Result ' "$pgn")" -ge "$want" ]; then
        continue
    fi
    rm -f "$pgn"
    printf '%s\n' "${lines[@]:first:per_chunk}" >"$out/openings-$k.txt"
    logs=$out/logs-$k
    rm -rf "$logs"
    start=$(date +%s)
    node "$match/match.js" \
        -e "name=a,cmd=$out/engine --threads 1 --memory 1 --nobook" \
        -e "name=b,cmd=$out/engine --threads 1 --memory 1 --nobook" \
        --depth "$chunk_depth" --openings "$out/openings-$k.txt" --concurrency "$concurrency" \
        --quiet --log "$logs" --pgn "$pgn.part" >/dev/null
    # Keep the logs of abandoned games only (the PGN's Round is the game number).
    abandoned=$(awk '/^\[Round /{gsub(/[^0-9]/, ""); r=$0} /^\[Termination "abandoned"\]/{print r}' "$pgn.part")
    if [ -n "$abandoned" ]; then
        mkdir -p "$out/abandoned-$k"
        for r in $abandoned; do
            mv "$logs"/game"$(printf '%04d' "$r")"-* "$out/abandoned-$k/" 2>/dev/null || true
        done
    fi
    rm -rf "$logs"
    mv "$pgn.part" "$pgn"
    echo "chunk $((k + 1))/$chunks (depth $chunk_depth): $(grep -c '^\[Result ' "$pgn") games in" \
        "$(($(date +%s) - start)) s, $(echo "$abandoned" | wc -w) abandoned" >&2
done
echo "games: $(cat "$out"/games-*.pgn 2>/dev/null | grep -c '^\[Result ' || true)" >&2
