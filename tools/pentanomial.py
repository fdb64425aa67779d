#!/usr/bin/env python3
"""Elo difference and sequential-test LLR of a match from its PGN, by game pairs.

The match runner plays each opening twice, colours swapped, as games 2k-1 and
2k (the Round tag). Each pair scores 0, 1/2, 1, 3/2 or 2 points for ENGINE;
the Elo and its 95 % interval come from the mean and variance of the pair
scores, and the log-likelihood ratio of the test ELO0 against ELO1 (default
0 and 5) from the normal approximation on the same pairs. Unfinished games
and unpaired games count in W/D/L only.

Usage: tools/pentanomial.py FILE.pgn ENGINE [ELO0 ELO1]
"""
import math
import re
import sys


def expected_score(elo):
    return 1 / (1 + 10 ** (-elo / 400))


def elo_of(score):
    return -400 * math.log10(1 / score - 1)


def read_scores(text, engine):
    """ENGINE's points by round: 1, 1/2 or 0."""
    points = {"1-0": 1.0, "0-1": 0.0, "1/2-1/2": 0.5}
    scores = {}
    for game in text.split("[Event ")[1:]:
        round_tag = re.search(r'\[Round "(\d+)"', game)
        white = re.search(r'\[White "([^"]*)"', game)
        black = re.search(r'\[Black "([^"]*)"', game)
        result = re.search(r'\[Result "([^"]*)"', game)
        if not (round_tag and white and black and result) or result.group(1) not in points:
            continue
        if engine not in (white.group(1), black.group(1)):
            sys.exit(f"{engine} does not play round {round_tag.group(1)}")
        p = points[result.group(1)]
        scores[int(round_tag.group(1))] = p if white.group(1) == engine else 1 - p
    return scores


def main():
    if len(sys.argv) not in (3, 5):
        sys.exit(__doc__)
    elo0, elo1 = (float(sys.argv[3]), float(sys.argv[4])) if len(sys.argv) == 5 else (0.0, 5.0)
    scores = read_scores(open(sys.argv[1]).read(), sys.argv[2])
    pairs = [scores[r] + scores[r + 1] for r in scores if r % 2 == 1 and r + 1 in scores]
    values = list(scores.values())
    w, d = values.count(1.0), values.count(0.5)
    print(f"games {len(values)}: W{w} D{d} L{len(values) - w - d}")
    if not pairs:
        print("no complete pairs")
        return
    counts = [sum(1 for p in pairs if p == v) for v in (0, 0.5, 1, 1.5, 2)]
    n = len(pairs)
    mean = sum(p / 2 for p in pairs) / n
    variance = sum((p / 2 - mean) ** 2 for p in pairs) / n
    print(f"pairs {n}: {counts} (pair scores 0, 1/2, 1, 3/2, 2)")
    if variance == 0 or mean in (0, 1):
        print(f"score {mean:.3f}: too one-sided for an Elo interval")
        return
    half = 1.96 * math.sqrt(variance / n)
    low, high = max(mean - half, 1e-6), min(mean + half, 1 - 1e-6)
    s0, s1 = expected_score(elo0), expected_score(elo1)
    llr = n * (s1 - s0) * (2 * mean - s0 - s1) / (2 * variance)
    print(f"score {mean:.3f}  Elo {elo_of(mean):+.1f} +/- {(elo_of(high) - elo_of(low)) / 2:.1f} (95 %)"
          f"  LLR({elo0:g},{elo1:g}) {llr:.2f} (bounds -2.94, 2.94)")


if __name__ == "__main__":
    main()
