#!/usr/bin/env python3
"""Time to a fixed depth through the real program, for several thread counts.

Every search is a fresh `zanthor` process (so an empty transposition table)
that gets "uci", "position fen ...", "go infinite" and answers with
"bestmove" once the depth set by --depth is reached. The time of one search
is the "time" field of its last "info" line (milliseconds from the start of
the calculation, so the process start and the table set-up are not counted).
One round searches every benchmark position once with each thread count; the
order of the thread counts alternates from round to round, so that a change
of the machine's load falls on all of them alike. The table shows the median
over the rounds of each count's summed time, and its speedup over the first
count, both as the ratio of the medians and as the median of the per-round
ratios.

Usage: bench/time_to_depth.py [--program build/zanthor] [--depth 11]
           [--memory 64] [--rounds 5] [--threads 1 4 8] [--seed 1]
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


def search_time(args, threads, fen):
    """Milliseconds one fresh process needs to reach the depth, and its node count."""
    command = [args.program, "--threads", str(threads), "--memory", str(args.memory), "--depth",
               str(args.depth), "--seed", str(args.seed), "--nobook"]
    commands = "uci\nposition fen %s\ngo infinite\n" % fen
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
    parser.add_argument("--program", default="build/zanthor")
    parser.add_argument("--depth", type=int, default=11)
    parser.add_argument("--memory", type=int, default=64)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--threads", type=int, nargs="+", default=[1, 4, 8])
    args = parser.parse_args()

    positions = bench_positions()
    counts = args.threads
    times = {n: [] for n in counts}
    nodes = {n: [] for n in counts}
    print("%d positions to depth %d, %s, --memory %d, %d rounds; load average at start %s (%d processors)"
          % (len(positions), args.depth, args.program, args.memory, args.rounds, load(), os.cpu_count()))
    for r in range(args.rounds):
        order = counts if r % 2 == 0 else list(reversed(counts))
        line = []
        for n in order:
            total_ms = 0
            total_nodes = 0
            for fen in positions:
                ms, searched = search_time(args, n, fen)
                total_ms += ms
                total_nodes += searched
            times[n].append(total_ms)
            nodes[n].append(total_nodes)
            line.append("%d: %d ms" % (n, total_ms))
        print("round %d: %s; load %s" % (r + 1, ", ".join(line), load()), flush=True)

    base = counts[0]
    print("\nthreads  median ms  speedup  median of ratios  median nodes")
    for n in counts:
        ratios = [b / t for b, t in zip(times[base], times[n]) if t > 0]
        print("%7d %10d %8.2f %17.2f %13d" % (n, statistics.median(times[n]),
                                              statistics.median(times[base]) / statistics.median(times[n]),
                                              statistics.median(ratios), statistics.median(nodes[n])))
    print("load average at end %s" % load())


if __name__ == "__main__":
    main()
