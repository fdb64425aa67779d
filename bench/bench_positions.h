// The middle-game positions the search benchmarks share, and their set-up.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "board/fen.h"
#include "board/zobrist.h"
#include "search/seen_positions.h"

// Middle games of varied pawn structure, both sides to move.
constexpr char const* const middle_games[] = {
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
    "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP1BBPPP/R2QK2R w KQ -",
    "r2q1rk1/pp2ppbp/2p2np1/6B1/3PP1b1/Q1P2N2/P4PPP/3RKB1R b K -",
    "r1bqk2r/pp2bppp/2n1pn2/2pp4/3P4/2PBPN2/PP1N1PPP/R1BQK2R w KQkq -",
    "2rq1rk1/pb1nbppp/1p2pn2/2pp4/2PP4/1PN1PN2/PB2BPPP/2RQ1RK1 w - -",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - -",
    "r1b2rk1/2q1bppp/p2ppn2/1p6/3BPP2/2N2B2/PPPQ2PP/2KR3R w - -",
    "2r3k1/pp3pp1/1q2p2p/3pP3/3Pn3/P2B1Q1P/1P3PP1/2R3K1 b - -",
};
constexpr int middle_game_count = int(sizeof middle_games / sizeof *middle_games);

// A position to search, with a game history that holds only itself.
struct bench_position {
    position pos;
    color side = white;
    seen_positions seen;
};

// Reads a benchmark position; a bad one ends the program, since no figure
// measured on it would mean anything.
inline bench_position load_bench_position(char const* fen) {
    bench_position b;
    if (!parse_fen(fen, b.pos, b.side)) {
        std::fprintf(stderr, "bad position %s\n", fen);
        std::exit(1);
    }
    b.seen.reset(get_zobrist_hash(b.pos));
    return b;
}
