#!/usr/bin/env bash
# Compares the perft leaf rate of zanthor_popcnt with Debian's stockfish at depth 7 from the start position.
#
# Usage: bench/perft_vs_stockfish.sh [build directory] [depth]
# The build directory defaults to ./build, the depth to 7 (1..8). Both
# programs count the leaves by generating the last ply without playing it.
# zanthor_popcnt's own "Took:" figure is used; stockfish is timed from the
# "go perft" command (sent after "readyok", so start-up is not counted) to its
# "Nodes searched:" line. Set STOCKFISH to use another stockfish binary.
set -euo pipefail

build_dir=${1:-build}
depth=${2:-7}
zanthor="$build_dir/zanthor_popcnt"
stockfish=${STOCKFISH:-/usr/games/stockfish}

if [[ ! -x "$zanthor" ]]; then
    echo "no $zanthor; build it first (cmake --build $build_dir --target zanthor_popcnt)" >&2
    exit 1
fi

now_ns() { date +%s%N; }

# zanthor_popcnt perft prints depth after depth on standard error; read the
# block of the wanted depth, then stop the program.
coproc ZANTHOR { exec "$zanthor" perft 2>&1 >/dev/null; }
zanthor_moves="" zanthor_ms=""
while IFS= read -r line <&"${ZANTHOR[0]}"; do
    case "$line" in
        "Calculating number of possible moves in $depth plies:") in_block=1 ;;
        "Moves: "*) [[ -n "${in_block:-}" ]] && zanthor_moves=${line#Moves: } ;;
        "Took:  "*) if [[ -n "${in_block:-}" ]]; then zanthor_ms=${line#Took:  }; zanthor_ms=${zanthor_ms% ms}; break; fi ;;
        "FAIL!"*) echo "zanthor_popcnt: $line" >&2 ;;
    esac
done
kill "$ZANTHOR_PID" 2>/dev/null || true
wait "$ZANTHOR_PID" 2>/dev/null || true
if [[ -z "$zanthor_ms" ]]; then
    echo "zanthor_popcnt did not report depth $depth" >&2
    exit 1
fi
# (awk would read a bare ">" inside printf's arguments as an output redirection.)
rate() { awk -v n="$1" -v ms="$2" 'BEGIN { r = 0; if (ms + 0 != 0) r = n / ms / 1000; printf "%.1f", r }'; }
echo "zanthor_popcnt perft $depth: $zanthor_moves leaves in $zanthor_ms ms: $(rate "$zanthor_moves" "$zanthor_ms") M leaves/s"

if [[ ! -x "$stockfish" ]]; then
    echo "stockfish not found at $stockfish; no comparison"
    exit 0
fi

coproc SF { exec "$stockfish"; }
echo "isready" >&"${SF[1]}"
while IFS= read -r line <&"${SF[0]}"; do [[ "$line" == readyok* ]] && break; done
start=$(now_ns)
echo "go perft $depth" >&"${SF[1]}"
sf_moves=""
while IFS= read -r line <&"${SF[0]}"; do
    if [[ "$line" == "Nodes searched: "* ]]; then
        sf_moves=${line#Nodes searched: }
        break
    fi
done
stop=$(now_ns)
echo "quit" >&"${SF[1]}"
wait "$SF_PID" 2>/dev/null || true
sf_ms=$(((stop - start) / 1000000))
echo "stockfish go perft $depth: $sf_moves leaves in $sf_ms ms: $(rate "$sf_moves" "$sf_ms") M leaves/s"
[[ "$sf_moves" == "$zanthor_moves" ]] || echo "warning: the leaf counts differ" >&2
awk -v a="$zanthor_moves" -v am="$zanthor_ms" -v b="$sf_moves" -v bm="$sf_ms" \
    'BEGIN { printf "ratio zanthor_popcnt / stockfish: %.2f\n", (a / am) / (b / bm) }'
