#!/usr/bin/env python3
"""Runs an EPD test suite through a UCI engine and counts the solved positions.

Each position is searched for a fixed time; it counts as solved when the move
played is one of its "bm" moves and none of its "am" moves. Positions are
spread over several engine processes, each searching one at a time.

Usage: tools/run_suite.py ENGINE_COMMAND SUITE.epd SECONDS [PROCESSES] [--failed]
Needs python-chess (PYTHONPATH=/path/to/python-chess).
"""
import concurrent.futures
import shlex
import subprocess
import sys

import chess
import chess.engine


def solve(command, lines, seconds):
    results = []
    engine = chess.engine.SimpleEngine.popen_uci(shlex.split(command), stderr=subprocess.DEVNULL)
    try:
        for line in lines:
            board, ops = chess.Board.from_epd(line)
            played = engine.play(board, chess.engine.Limit(time=seconds)).move
            best, avoid = ops.get("bm", []), ops.get("am", [])
            solved = (not best or played in best) and played not in avoid
            results.append((ops.get("id", line), solved, board.san(played) if played else "none"))
    finally:
        engine.quit()
    return results


def main():
    args = [a for a in sys.argv[1:] if a != "--failed"]
    if len(args) < 3:
        sys.exit(__doc__)
    command, suite, seconds = args[0], args[1], float(args[2])
    processes = int(args[3]) if len(args) > 3 else 1
    lines = [l.strip() for l in open(suite) if l.strip()]
    chunks = [lines[i::processes] for i in range(processes)]
    with concurrent.futures.ThreadPoolExecutor(processes) as pool:
        results = [r for part in pool.map(lambda c: solve(command, c, seconds), chunks) for r in part]
    if "--failed" in sys.argv:
        for name, solved, played in results:
            if not solved:
                print(f"failed {name}: played {played}")
    print(f"{suite.split('/')[-1]} at {seconds:g} s: {sum(s for _, s, _ in results)} of {len(results)} solved")


if __name__ == "__main__":
    main()
