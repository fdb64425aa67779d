#!/usr/bin/env python3
"""Drives the engine through python-chess the way analysis GUIs and scripts do.

Usage: python_chess_check.py ENGINE   (python-chess on PYTHONPATH)
Exits 0 when every check holds, 1 with the failed check on standard error.
"""
import sys
import time

import chess
import chess.engine

engine_path = sys.argv[1]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


middle_game = chess.Board("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3")

with chess.engine.SimpleEngine.popen_uci([engine_path, "--threads", "2", "--memory", "32"]) as engine:
    check("MultiPV" in engine.options, "MultiPV is declared")
    infos = engine.analyse(middle_game, chess.engine.Limit(depth=8), multipv=3)
    check(len(infos) == 3, "three lines for multipv=3")
    check([i.get("multipv") for i in infos] == [1, 2, 3], "lines ranked 1 to 3")
    check(len({i["pv"][0] for i in infos}) == 3, "three different first moves")
    scores = [i["score"].white().score(mate_score=100000) for i in infos]
    check(scores == sorted(scores, reverse=True), "scores best first: %s" % scores)
    for i in infos:
        check(i.get("depth") == 8 and i.get("seldepth", 0) >= 8, "depth and seldepth: %s" % i)
        check(0 <= i.get("hashfull", -1) <= 1000, "hashfull in thousandths: %s" % i)
        check(len(i["pv"]) >= 4, "variations of four plies at least: %s" % i["pv"])

    start = time.monotonic()
    with engine.analysis(middle_game) as analysis:
        for info in analysis:
            if time.monotonic() - start > 1.2:
                break
        analysis.stop()
        final = analysis.wait()
    check(time.monotonic() - start < 3, "analysis stops at once")
    check("score" in analysis.info and "pv" in analysis.info, "analysis gave a score and a variation")

    # The build's book next to the program: a clock search plays its move
    # with a line, an analysis limit searches.
    booked = engine.analyse(chess.Board(), chess.engine.Limit(white_clock=60, black_clock=60))
    check("score" in booked and booked.get("string", "").startswith("book move"), "book move line: %s" % booked)
    searched = engine.analyse(chess.Board(), chess.engine.Limit(depth=6))
    check(searched.get("depth") == 6 and "book" not in searched.get("string", ""), "depth 6 searched: %s" % searched)

with chess.engine.SimpleEngine.popen_xboard([engine_path, "--threads", "1", "--memory", "32", "--nobook"]) as engine:
    start = time.monotonic()
    with engine.analysis(middle_game) as analysis:
        for info in analysis:
            if time.monotonic() - start > 1.0:
                break
        analysis.stop()
    check(time.monotonic() - start < 4, "xboard analysis stops")
    check("score" in analysis.info, "xboard analysis gave a score")

for failure in failures:
    print("FAILED: " + failure, file=sys.stderr)
sys.exit(1 if failures else 0)
