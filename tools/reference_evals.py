#!/usr/bin/env python3
"""Writes reference evaluations of test positions for Zanthor's "tweak" mode.

Each FEN line of the position file is searched by a UCI engine
("position fen <fen>", then "go depth N"); the last "score cp" of the search
becomes one line of the data file, in pawns from the side to move's view.
Mate scores are clamped to +-MATE_PAWNS. The data file gets one line per
position line: with --count only the first lines are evaluated and the rest
are left empty, which the tuning mode skips.

Example, from the project root:
    tools/reference_evals.py --count 400 /usr/games/stockfish
"""

import argparse
import os
import shlex
import shutil
import subprocess
import sys

MATE_PAWNS = 20.0


class uci_engine:
    """A UCI engine child process spoken to line by line."""

    def __init__(self, command, threads, hash_mb):
        self.process = subprocess.Popen(
            command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, universal_newlines=True, bufsize=1
        )
        self.send("uci")
        self.wait_for("uciok")
        self.send("setoption name Threads value %d" % threads)
        self.send("setoption name Hash value %d" % hash_mb)
        self.send("isready")
        self.wait_for("readyok")

    def send(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def wait_for(self, word):
        """Returns the lines read up to the one starting with word."""
        lines = []
        while True:
            line = self.process.stdout.readline()
            if not line:
                raise RuntimeError("engine ended while waiting for " + word)
            line = line.strip()
            if line.split(" ", 1)[0] == word:
                return lines
            lines.append(line)

    def evaluate(self, fen, depth):
        """The final score of a fixed-depth search, in pawns, or None."""
        self.send("ucinewgame")
        self.send("isready")
        self.wait_for("readyok")
        self.send("position fen " + fen)
        self.send("go depth %d" % depth)
        result = None
        for line in self.wait_for("bestmove"):
            words = line.split()
            if "score" not in words:
                continue
            i = words.index("score")
            if i + 2 >= len(words):
                continue
            kind, value = words[i + 1], int(words[i + 2])
            if kind == "cp":
                result = max(-MATE_PAWNS, min(MATE_PAWNS, value / 100.0))
            elif kind == "mate":
                result = MATE_PAWNS if value > 0 else -MATE_PAWNS
        return result

    def close(self):
        try:
            self.send("quit")
            self.process.wait(timeout=10)
        except Exception:
            self.process.kill()


def find_engine(name):
    """The engine's path; a bare "stockfish" is also looked for in /usr/games."""
    found = shutil.which(name)
    if found:
        return found
    if os.sep not in name and os.path.exists(os.path.join("/usr/games", name)):
        return os.path.join("/usr/games", name)
    sys.exit("reference_evals: engine not found: " + name)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("engine", nargs="?", default="stockfish",
                        help="UCI engine command, arguments allowed (default stockfish)")
    parser.add_argument("--positions", default="test/testpositions.txt", help="FEN file, one per line")
    parser.add_argument("--output", default="test/data.txt", help="data file to write")
    parser.add_argument("--depth", type=int, default=8, help="search depth per position (default 8)")
    parser.add_argument("--count", type=int, default=0, help="evaluate only the first N positions (0 = all)")
    parser.add_argument("--threads", type=int, default=1, help="engine threads (default 1)")
    parser.add_argument("--hash", type=int, default=16, help="engine hash in MiB (default 16)")
    args = parser.parse_args()

    with open(args.positions) as f:
        fens = [line.rstrip("\r\n") for line in f]
    command = shlex.split(args.engine)
    if not command:
        sys.exit("reference_evals: empty engine command")
    engine = uci_engine([find_engine(command[0])] + command[1:], args.threads, args.hash)
    lines = []
    try:
        for number, fen in enumerate(fens, 1):
            value = None
            if fen.strip() and (args.count == 0 or number <= args.count):
                value = engine.evaluate(fen.strip(), args.depth)
                if value is None:
                    print("%s: line %d: no score for %s" % (args.positions, number, fen), file=sys.stderr)
            lines.append("" if value is None else "%.2f" % value)
            if number % 100 == 0:
                print("%d positions" % number, file=sys.stderr)
    finally:
        engine.close()
    with open(args.output, "w") as f:
        f.write("".join(line + "\n" for line in lines))
    print("Wrote %d lines to %s" % (len(lines), args.output), file=sys.stderr)


if __name__ == "__main__":
    main()
