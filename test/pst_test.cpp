// Tests of the piece-square table built from the templates.
#include "eval/pst.h"

#include <gtest/gtest.h>

#include "fixture_values.h"
#include "test_setup.h"

namespace {

TEST(Pst, TableIsMirroredBothWaysAndRowZeroIsEmpty) {
    init_engine_tables();
    for (int s = 0; s < 64; ++s) {
        EXPECT_EQ(pst[white][none][s], score());
        EXPECT_EQ(pst[black][none][s], score());
        for (int p = pawn; p <= king; ++p) {
            EXPECT_EQ(pst[white][p][s], pst[black][p][s ^ 56]) << p << " " << s;
            EXPECT_EQ(pst[white][p][s], pst[white][p][s ^ 7]) << p << " " << s;
        }
    }
}

TEST(Pst, TemplatesReadRankOneFromTheLastRow) {
    init_engine_tables();
    use_fixture_values();
    struct case_row {
        int piece;
        const char* square;
        score value;
    };
    const case_row cases[] = {
        {pawn, "e2", {-5, 0}},      {pawn, "e4", {10, 0}},      {pawn, "a3", {-13, 0}},
        {knight, "a1", {-50, -40}}, {knight, "b8", {-20, -35}}, {knight, "f6", {15, -2}},
        {bishop, "d1", {-8, -10}},  {rook, "d7", {3, 0}},       {queen, "e5", {1, 5}},
        {king, "g1", {50, -35}},    {king, "e1", {20, -5}},     {king, "d5", {-20, 50}},
    };
    for (auto const& row : cases) {
        EXPECT_EQ(pst[white][row.piece][sq(row.square)], row.value) << row.piece << " " << row.square;
        // Black reads the same value on the vertically mirrored square.
        EXPECT_EQ(pst[black][row.piece][sq(row.square) ^ 56], row.value);
    }
    set_default_eval_values();
    update_derived_values();
}

}  // namespace
