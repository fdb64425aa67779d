#!/usr/bin/env python3
"""Compares an opening book's first choices with Debian's stockfish.

For a random sample of the book's positions, asks stockfish for its best
move at a fixed depth and for the value of the book's top move (searched
alone with searchmoves), and reports how often the two moves agree and how
much the book's move loses against stockfish's.

Usage: tools/book_vs_stockfish.py BOOK.db [--positions 100] [--depth 14] [--seed 1]
"""
import argparse
import random
import sqlite3
import subprocess
import sys

ALPHABET = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789,."


def square_name(index):
    return "abcdefgh"[index % 8] + str(index // 8 + 1)


def coordinates(code):
    """A two-character book move as coordinates (no promotion in book lines)."""
    return square_name(ALPHABET.index(code[0])) + square_name(ALPHABET.index(code[1]))


class Stockfish:
    def __init__(self, path):
        self.p = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        self.send("uci")
        self.wait_for("uciok")
        self.send("setoption name Threads value 1")
        self.send("setoption name Hash value 64")
        self.send("isready")
        self.wait_for("readyok")

    def send(self, line):
        self.p.stdin.write(line + "\n")
        self.p.stdin.flush()

    def wait_for(self, word):
        for line in self.p.stdout:
            if line.startswith(word):
                return line
        raise RuntimeError("stockfish ended")

    def search(self, moves, depth, only=None):
        """(best move, score in centipawns for the side to move)."""
        self.send("position startpos" + (" moves " + " ".join(moves) if moves else ""))
        self.send("go depth %d" % depth + (" searchmoves " + only if only else ""))
        score = None
        for line in self.p.stdout:
            words = line.split()
            if words[:1] == ["info"] and "score" in words:
                i = words.index("score")
                kind, value = words[i + 1], int(words[i + 2])
                score = value if kind == "cp" else (30000 - abs(value)) * (1 if value > 0 else -1)
            if words[:1] == ["bestmove"]:
                return words[1], score
        raise RuntimeError("stockfish ended")

    def close(self):
        self.send("quit")
        self.p.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("book")
    parser.add_argument("--positions", type=int, default=100)
    parser.add_argument("--depth", type=int, default=14)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--stockfish", default="/usr/games/stockfish")
    args = parser.parse_args()

    db = sqlite3.connect(args.book)
    rows = db.execute(
        "SELECT p.id, p.pos, b.move, b.forecast FROM position p JOIN book b ON b.position = p.id "
        "ORDER BY p.id, COALESCE(b.folded_forecast, b.forecast) DESC, b.forecast DESC").fetchall()
    top = {}
    for pid, pos, move, forecast in rows:
        top.setdefault(pid, (pos, move, forecast))
    ids = sorted(top)
    random.Random(args.seed).shuffle(ids)
    sample = ids[:args.positions]

    engine = Stockfish(args.stockfish)
    agree = 0
    losses = []
    for n, pid in enumerate(sample, 1):
        pos, code, _ = top[pid]
        moves = [coordinates(pos[i:i + 2]) for i in range(0, len(pos), 2)]
        book_move = coordinates(code)
        best, best_score = engine.search(moves, args.depth)
        if best == book_move:
            agree += 1
            loss = 0
        else:
            _, book_score = engine.search(moves, args.depth, book_move)
            loss = max(0, best_score - book_score)
        losses.append((loss, " ".join(moves) or "(start)", book_move, best))
        print("%3d/%d  %-60s book %s  stockfish %s  loss %d" % (n, len(sample), " ".join(moves) or "(start)",
                                                             book_move, best, loss), file=sys.stderr)
    engine.close()
    losses.sort(reverse=True)
    print("positions sampled: %d (of %d), stockfish depth %d" % (len(sample), len(ids), args.depth))
    print("book's top move = stockfish's best: %d (%.0f%%)" % (agree, 100.0 * agree / max(1, len(sample))))
    print("mean loss of the book's top move: %.1f cp" % (sum(l[0] for l in losses) / max(1, len(losses))))
    for loss, line, book_move, best in losses[:3]:
        print("largest losses: %d cp after %s (book %s, stockfish %s)" % (loss, line, book_move, best))


if __name__ == "__main__":
    main()
