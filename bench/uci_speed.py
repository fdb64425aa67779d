#!/usr/bin/env python3
"""Node rate of fixed-depth UCI searches: twelve positions, one thread.

Runs each program with --threads 1 --seed 1 --memory 64 --depth D, sends
every position with "go depth D" and waits for its bestmove; sums the nodes
and times of the last info line of each search. Builds from before "go
depth" was read (they took it for a short move time) are named
"infinite:PROGRAM": they get "go infinite", which those builds ended at the
command line's depth with a bestmove (later builds wait for "stop"). With
several programs, each round runs them all at the same time, so that they
see the same machine load; each program's rates are printed with the
median over the rounds of its ratio to the first program's rate.

Usage: bench/uci_speed.py [--depth 9] [--rounds 3] [infinite:]PROGRAM ...
"""
import argparse
import concurrent.futures
import os
import re
import statistics
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))


def shared_middle_games():
    """The middle-game positions of bench/bench_positions.h."""
    with open(os.path.join(HERE, "bench_positions.h")) as f:
        text = f.read()
    block = text[text.index("middle_games[]"):]
    return re.findall(r'"([^"]+)"', block[: block.index("};")])


# The benchmarks' shared middle games, then a few more of other kinds.
POSITIONS = shared_middle_games() + [
    "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq -",
    "r2q1rk1/1b2bppp/p2ppn2/1p6/3NP3/1BN1Q3/PPP2PPP/R4RK1 w - -",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -",
    "8/5pk1/6p1/R7/7P/6P1/r4PK1/8 w - -",
]


def run(program, depth):
    """Returns (nodes, milliseconds, cpu seconds): nodes and times summed over
    the positions, and the CPU time of the whole process (start-up included)."""
    legacy = program.startswith("infinite:")
    program = program[len("infinite:"):] if legacy else program
    go = "go infinite" if legacy else f"go depth {depth}"
    engine = subprocess.Popen(
        [program, "--threads", "1", "--seed", "1", "--memory", "64", "--depth", str(depth), "uci"],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, bufsize=1)
    nodes = time_ms = 0
    engine.stdin.write("uci\nisready\n")
    for line in engine.stdout:
        if line.startswith("readyok"):
            break
    for fen in POSITIONS:
        engine.stdin.write(f"position fen {fen}\n{go}\n")
        last = None
        for line in engine.stdout:
            if line.startswith("info") and " nodes " in line:
                last = line.split()
            if line.startswith("bestmove"):
                break
        nodes += int(last[last.index("nodes") + 1])
        time_ms += int(last[last.index("time") + 1])
    engine.stdin.write("quit\n")
    engine.stdin.close()
    _, _, usage = os.wait4(engine.pid, 0)
    engine.returncode = 0
    return nodes, time_ms, usage.ru_utime + usage.ru_stime


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--depth", type=int, default=9)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("programs", nargs="+")
    args = parser.parse_args()
    rates = {p: [] for p in args.programs}
    cpu_rates = {p: [] for p in args.programs}
    counts = {}
    with concurrent.futures.ThreadPoolExecutor(len(args.programs)) as pool:
        for _ in range(args.rounds):
            results = list(pool.map(lambda p: run(p, args.depth), args.programs))
            for p, (nodes, ms, cpu) in zip(args.programs, results):
                counts.setdefault(p, set()).add(nodes)
                rates[p].append(nodes * 1000 // max(ms, 1))
                cpu_rates[p].append(int(nodes / max(cpu, 1e-3)))
    first = args.programs[0]
    for p in args.programs:
        ratio = statistics.median(r / f for r, f in zip(rates[p], rates[first]))
        cpu_ratio = statistics.median(r / f for r, f in zip(cpu_rates[p], cpu_rates[first]))
        print(f"{p}: nodes {sorted(counts[p])} wall nps {rates[p]} median ratio {ratio:.3f}; "
              f"cpu nps {cpu_rates[p]} median ratio {cpu_ratio:.3f}")


if __name__ == "__main__":
    main()
