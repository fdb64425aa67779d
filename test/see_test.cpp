// Static exchange evaluation: x-rays, least valuable attacker, kings, promotions, en passant.
#include "movegen/see.h"

#include <gtest/gtest.h>

#include <string>

#include "board/fen.h"
#include "test_setup.h"

namespace {

move capture(pieces piece, char const* from, char const* to, pieces captured, uint8_t flags = 0) {
    move m;
    m.flags = flags;
    m.piece = piece;
    m.source = uint8_t(sq(from));
    m.target = uint8_t(sq(to));
    m.captured_piece = captured;
    return m;
}

struct see_case {
    char const* name;
    char const* fen;
    move m;
    int expected;
};

TEST(See, ExchangeOutcomes) {
    init_engine_tables();
    int16_t const* v = eval_values.mg_material_values;
    int const P = v[pawn], N = v[knight], R = v[rook], Q = v[queen], K = v[king];
    ASSERT_EQ(K, 20000);
    ASSERT_LT(P, N);
    ASSERT_LT(v[bishop], R);
    see_case const cases[] = {
        {"undefended knight", "7k/8/8/n7/8/8/8/R6K w - -", capture(rook, "a1", "a5", knight), N},
        {"pawn takes knight defended by pawn", "7k/8/4p3/3n4/4P3/8/8/7K w - -",
         capture(pawn, "e4", "d5", knight), N - P},
        {"rook takes pawn defended by pawn", "7k/8/4p3/3p4/8/8/8/3R3K w - -", capture(rook, "d1", "d5", pawn),
         P - R},
        {"queen behind the rook joins after the rook", "3r3k/8/8/3p4/8/3R4/3Q4/7K w - -",
         capture(rook, "d3", "d5", pawn), P},
        {"rook without support loses itself", "3r3k/8/8/3p4/8/3R4/8/7K w - -",
         capture(rook, "d3", "d5", pawn), P - R},
        {"rear rook joins after the front rook", "3r3k/8/8/3n4/8/3R4/8/3R3K w - -",
         capture(rook, "d3", "d5", knight), N},
        {"defender's queen behind its rook", "3q3k/3r4/8/3n4/8/3R4/8/3R3K w - -",
         capture(rook, "d3", "d5", knight), N - R},
        {"bishop behind the capturing pawn", "7k/8/4p3/3n4/2P5/1B6/8/7K w - -",
         capture(pawn, "c4", "d5", knight), N},
        {"least valuable defender recaptures first", "3r3k/8/4p3/3n4/8/1BN5/8/7K w - -",
         capture(knight, "c3", "d5", knight), 0},
        {"king captures a defended pawn", "7k/8/4p3/3p4/4K3/8/8/8 w - -", capture(king, "e4", "d5", pawn),
         P - K},
        {"king recaptures as the last defender", "8/8/4k3/3p4/8/8/8/3R3K w - -",
         capture(rook, "d1", "d5", pawn), P - R},
        {"king does not recapture onto a defended square", "8/8/4k3/3p4/8/4N3/8/3R3K w - -",
         capture(rook, "d1", "d5", pawn), P},
        {"promotion capture counts as a pawn on the square", "r6k/1P6/1n6/8/8/8/8/7K w - -",
         capture(pawn, "b7", "a8", rook, promotion_flag(queen)), R - P},
        {"en passant keeps the captured pawn as a blocker", "3r3k/8/8/3pP3/8/8/8/3R3K w - d6",
         capture(pawn, "e5", "d6", pawn, move_flags::enpassant), 0},
        {"black rook takes a pawn defended by a rook", "3r3k/8/8/8/8/3P4/8/3R3K b - -",
         capture(rook, "d8", "d3", pawn), P - R},
        {"black rook takes a rook defended by a queen", "3r3k/8/8/8/8/3R4/8/3Q3K b - -",
         capture(rook, "d8", "d3", rook), 0},
        {"black queen takes a defended rook", "3q3k/8/8/8/8/3R4/8/3Q3K b - -",
         capture(queen, "d8", "d3", rook), R - Q},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        position p;
        color side;
        std::string error;
        ASSERT_TRUE(parse_fen(c.fen, p, side, &error)) << error;
        EXPECT_EQ(static_exchange_evaluation(p, side, c.m), c.expected);
    }
}

}  // namespace
