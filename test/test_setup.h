// Shared test helpers: engine start-up, test positions and their legal moves, the consistency check.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "board/bitboard.h"
#include "board/fen.h"
#include "board/notation.h"
#include "board/position.h"
#include "board/zobrist.h"
#include "eval/eval_values.h"
#include "eval/pst.h"
#include "move_list.h"
#include "movegen/legal_moves.h"
#include "shell/startup.h"

// Square number of a square name: "e4", or the first two characters of a
// longer text such as "e2e4".
constexpr int sq(char const* name) { return make_square(name[0] - 'a', name[1] - '1'); }

// Builds every global table in the program's start-up order, once per test
// binary; every test that touches positions calls it first.
inline void init_engine_tables() {
    static bool done = [] {
        init_global_tables();
        return true;
    }();
    (void)done;
}

// Reads a FEN that the test holds to be valid into p and side; one that
// does not read fails the test with the FEN and the parser's reason.
inline bool read_test_fen(std::string const& fen, position& p, color& side) {
    std::string error;
    bool const ok = parse_fen(fen, p, side, &error);
    EXPECT_TRUE(ok) << fen << ": " << error;
    return ok;
}

// The position of a FEN read as by read_test_fen.
inline position position_from_fen(std::string const& fen, color& side) {
    position p;
    read_test_fen(fen, p, side);
    return p;
}

// A position read from a FEN (as by read_test_fen) with its side to move and
// its check map.
struct fen_position {
    position p;
    color side = white;
    check_map map;

    explicit fen_position(std::string const& fen) {
        init_engine_tables();
        read_test_fen(fen, p, side);
        build_check_map(map, p, side);
    }
};

// The legal move whose coordinate form is text ("e2e4", "e7e8q"); one that
// is not there fails the test and gives the empty move.
inline move legal_move(position const& p, color side, std::string const& text) {
    for (move const& m : legal_moves(p, side))
        if (move_to_coordinates(m) == text) return m;
    ADD_FAILURE() << "no legal move " << text;
    return move{};
}

// Checks every incrementally kept field of p against a recomputation from
// its piece sets, the board invariants, and that `hash` (kept with
// update_zobrist_hash) equals the full hash. Use it after every move of a
// game: EXPECT_NO_FATAL_FAILURE is not needed, failures are EXPECTs.
inline void expect_consistent(position const& p, uint64_t hash) {
    position fresh = p;
    init_bitboards(fresh);
    init_derived_values(fresh);
    for (int c = white; c <= black; ++c) {
        SCOPED_TRACE(c == white ? "white" : "black");
        EXPECT_EQ(p.bitboards[c][all_pieces], fresh.bitboards[c][all_pieces]);
        EXPECT_EQ(p.bitboards[c][pawn_control], fresh.bitboards[c][pawn_control]);
        EXPECT_EQ(popcount(p.bitboards[c][king]), 1);
        for (int t = pawn; t <= king; ++t)
            for (int u = t + 1; u <= king; ++u) EXPECT_EQ(p.bitboards[c][t] & p.bitboards[c][u], 0u);
        EXPECT_EQ(p.material[c], fresh.material[c]);
        EXPECT_GE(p.castle[c], 0);
        EXPECT_LE(p.castle[c], castled);
    }
    EXPECT_EQ(p.bitboards[white][all_pieces] & p.bitboards[black][all_pieces], 0u);
    EXPECT_EQ(p.base_eval, fresh.base_eval);
    EXPECT_EQ(p.pawn_hash, fresh.pawn_hash);
    EXPECT_EQ(hash, get_zobrist_hash(p));
}

// Applies m for colour c to p, advancing `hash` with update_zobrist_hash,
// then runs expect_consistent on the result.
inline void apply_and_check(position& p, uint64_t& hash, move const& m, color c) {
    hash = update_zobrist_hash(p, c, hash, m);
    apply_move(p, m, c);
    expect_consistent(p, hash);
}
