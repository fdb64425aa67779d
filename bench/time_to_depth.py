#!/usr/bin/env python3
"""Time to a fixed depth through the real program, for several thread counts.

Every search is a fresh `zanthor` process (so an empty transposition table)
that gets "uci", "position fen ..." and "go depth N", and answers with
"bestmove" once depth N is reached. (Builds whose UCI front end knows no
"go depth" get "go infinite" with --go infinite, and stop by themselves at
the depth set by --depth.) The time of one search
is the "time" field of its last "info" line (milliseconds from the start of
the calculation, so the process start and the table set-up are not counted).
One round searches every benchmark position once with each thread count; the
order of the thread counts alternates from round to round, so that a change
of the machine's load falls on all of them alike. Several programs (two
builds) may be given; each round then runs every program with every count.
The table shows the median over the rounds of each summed time, and its
speedup over the first program's first count, both as the ratio of the
medians and as the median of the per-round ratios.

Usage: bench/time_to_depth.py [--program build/zanthor [other/zanthor]]
           [--depth 11] [--memory 64] [--rounds 5] [--threads 1 4 8] [--seed 1]
           [--go depth|infinite]
"""

import argparse
import os
import re
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def bench_positions():
    """The middle-game positions of bench/bench_positions.h."""
    with open(os.path.join(HERE, "bench_positions.h")) as f:
        text = f.read()
    block = text[text.index("middle_games[]"):]
    block = block[: block.index("};")]
    return re.findall(r'"([^"]+)"', block)


def search_time(args, program, threads, fen):
    """Milliseconds one fresh process needs to reach the depth, and its node count."""
    command = [program, "--threads", str(threads), "--memory", str(args.memory), "--depth",
               str(args.depth), "--seed", str(args.seed), "--nobook"]
    go = "go depth %d" % args.depth if args.go == "depth" else "go infinite"
    commands = "uci\nposition fen %s\n%s\n" % (fen, go)
    process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True, bufsize=1)
    process.stdin.write(commands)
    process.stdin.flush()
    last_info = None
    for line in process.stdout:
        if line.startswith("info ") and " time " in line:
            last_info = line
        if line.startswith("bestmove"):
            break
    process.stdin.write("quit\n")
    process.stdin.close()
    process.wait(timeout=60)
    if last_info is None:
        sys.exit("no info line from %s on %s" % (" ".join(command), fen))
    fields = last_info.split()
    return int(fields[fields.index("time") + 1]), int(fields[fields.index("nodes") + 1])


def load():
    return "%.1f %.1f %.1f" % os.getloadavg()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", nargs="+", default=["build/zanthor"])
    parser.add_argument("--depth", type=int, default=11)
    parser.add_argument("--memory", type=int, default=64)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--go", choices=["depth", "infinite"], default="depth")
    parser.add_argument("--threads", type=int, nargs="+", default=[1, 4, 8])
    args = parser.parse_args()

    positions = bench_positions()
    runs = [(program, n) for program in args.program for n in args.threads]
    times = {run: [] for run in runs}
    nodes = {run: [] for run in runs}
    print("%d positions to depth %d, --memory %d, %d rounds; load average at start %s (%d processors)"
          % (len(positions), args.depth, args.memory, args.rounds, load(), os.cpu_count()))
    for r in range(args.rounds):
        order = runs if r % 2 == 0 else list(reversed(runs))
        line = []
        for run in order:
            total_ms = 0
            total_nodes = 0
            for fen in positions:
                ms, searched = search_time(args, run[0], run[1], fen)
                total_ms += ms
                total_nodes += searched
            times[run].append(total_ms)
            nodes[run].append(total_nodes)
            line.append("%s %d: %d ms" % (run[0], run[1], total_ms))
        print("round %d: %s; load %s" % (r + 1, ", ".join(line), load()), flush=True)

    base = runs[0]
    print("\nprogram  threads  median ms  speedup  median of ratios  median nodes")
    for run in runs:
        ratios = [b / t for b, t in zip(times[base], times[run]) if t > 0]
        print("%s %7d %10d %8.2f %17.2f %13d" % (run[0], run[1], statistics.median(times[run]),
                                                 statistics.median(times[base]) / statistics.median(times[run]),
                                                 statistics.median(ratios), statistics.median(nodes[run])))
    print("load average at end %s" % load())


if __name__ == "__main__":
    main()
