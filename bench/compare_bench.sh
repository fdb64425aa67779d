#!/usr/bin/env bash
# Speed of two builds on the same bench, measured in turns so that both see
# the same machine load. On a shared machine the wall-clock rate that bench
# prints depends on how much of a core the program gets, so this also
# reports the rate per second of CPU time (user + system, whole process).
# Prints each program's node count (which must agree), the medians over the
# runs, and the ratios B/A.
# Usage: bench/compare_bench.sh <program A> <program B> [runs] [depth]
set -euo pipefail
a=$1 b=$2 runs=${3:-5} depth=${4:-}
tmp=$(mktemp)
trap 'rm -f "$tmp"' EXIT
# One run: "<nodes> <wall-clock nps> <cpu nps>".
measure() {
    local out
    out=$(/usr/bin/time -f 'cpu %U %S' -o "$tmp" "$1" bench $depth 2>/dev/null)
    local nodes wall cpu
    nodes=$(sed -n 's/^Nodes searched *: *//p' <<<"$out")
    wall=$(sed -n 's/^Nodes\/second *: *//p' <<<"$out")
    cpu=$(awk '/^cpu/ {print $2 + $3}' "$tmp")
    echo "$nodes $wall $(awk -v n="$nodes" -v c="$cpu" 'BEGIN {printf "%d", n / c}')"
}
median() { printf '%s\n' "$@" | sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
declare -a wa wb ca cb
na="" nb=""
for ((i = 0; i < runs; ++i)); do
    read -r n w c < <(measure "$a"); na=$n; wa+=("$w"); ca+=("$c")
    read -r n w c < <(measure "$b"); nb=$n; wb+=("$w"); cb+=("$c")
done
echo "A: $a  nodes $na  wall nps ${wa[*]}  cpu nps ${ca[*]}"
echo "B: $b  nodes $nb  wall nps ${wb[*]}  cpu nps ${cb[*]}"
[ "$na" = "$nb" ] || echo "NODE COUNTS DIFFER"
mwa=$(median "${wa[@]}") mwb=$(median "${wb[@]}") mca=$(median "${ca[@]}") mcb=$(median "${cb[@]}")
awk -v a="$mwa" -v b="$mwb" -v c="$mca" -v d="$mcb" \
    'BEGIN {printf "median wall nps A %d B %d ratio %.3f; median cpu nps A %d B %d ratio %.3f\n", a, b, b / a, c, d, d / c}'
