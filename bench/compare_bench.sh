#!/usr/bin/env bash
# Speed of two builds on the same bench. Each round runs both programs at
# the same time, so that both see the same machine load, and takes the
# ratio of their rates; the median of the rounds' ratios is the result. On
# a shared machine the wall-clock rate that bench prints depends on how much
# of a core a program gets, so the rates per second of CPU time (user +
# system, whole process) are compared too. The node counts must agree.
# Usage: bench/compare_bench.sh <program A> <program B> [rounds] [depth]
set -euo pipefail
a=$1 b=$2 rounds=${3:-5} depth=${4:-}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# One run into $dir/<tag>: "<nodes> <wall-clock nps> <cpu nps>".
measure() {
    local out nodes wall cpu
    out=$(/usr/bin/time -f 'cpu %U %S' -o "$dir/$2.time" "$1" bench $depth 2>/dev/null)
    nodes=$(sed -n 's/^Nodes searched *: *//p' <<<"$out")
    wall=$(sed -n 's/^Nodes\/second *: *//p' <<<"$out")
    cpu=$(awk '/^cpu/ {print $2 + $3}' "$dir/$2.time")
    echo "$nodes $wall $(awk -v n="$nodes" -v c="$cpu" 'BEGIN {printf "%d", n / c}')" >"$dir/$2"
}
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
wall_ratios=() cpu_ratios=()
for ((i = 1; i <= rounds; ++i)); do
    measure "$a" a &
    measure "$b" b &
    wait
    read -r na wa ca <"$dir/a"
    read -r nb wb cb <"$dir/b"
    [ "$na" = "$nb" ] || echo "round $i: NODE COUNTS DIFFER: $na $nb"
    wr=$(awk -v x="$wa" -v y="$wb" 'BEGIN {printf "%.3f", y / x}')
    cr=$(awk -v x="$ca" -v y="$cb" 'BEGIN {printf "%.3f", y / x}')
    wall_ratios+=("$wr") cpu_ratios+=("$cr")
    echo "round $i: nodes $na; wall nps A $wa B $wb ratio $wr; cpu nps A $ca B $cb ratio $cr"
done
echo "A: $a"
echo "B: $b"
echo "median ratio B/A: wall clock $(median "${wall_ratios[@]}"), cpu time $(median "${cpu_ratios[@]}")"
