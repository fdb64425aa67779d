// Tests of the evaluation parameters: derived tables, phase blending and the tuning registry.
#include "eval/eval_values.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fixture_values.h"
#include "test_setup.h"

namespace {

// Restores the default parameters after tests that change them.
class EvalValues : public testing::Test {
protected:
    void SetUp() override {
        init_engine_tables();
        use_fixture_values();
    }
    void TearDown() override {
        set_default_eval_values();
        update_derived_values();
    }
};

TEST_F(EvalValues, KnightMobilityTableFollowsTheCurve) {
    const score expected[9] = {score(-68, -11), score(-64, -11), score(-60, -11),
                               score(-56, -11), score(-52, -1),  score(-48, 7),
                               score(-44, 7),   score(-40, 7),   score(-36, 7)};
    for (int n = 0; n < 9; ++n) EXPECT_EQ(eval_values.knight_mobility[n], expected[n]) << "n = " << n;
    EXPECT_EQ(eval_values.rook_mobility[0], score(-18, -11));
    EXPECT_EQ(eval_values.rook_mobility[14], score(8, 42));
}

// For every piece kind and half: min up to the offset, min + rise just after,
// never above max on the rising part.
TEST_F(EvalValues, MobilityCurvesStartAtMinAndRiseAfterTheOffset) {
    struct curve {
        score const* table;
        int length;
        score min, max, rise, offset;
    };
    eval_parameters const& v = eval_values;
    const curve curves[] = {
        {v.knight_mobility, 9, v.mobility_knight_min, v.mobility_knight_max, v.mobility_knight_rise,
         v.mobility_knight_offset},
        {v.bishop_mobility, 14, v.mobility_bishop_min, v.mobility_bishop_max, v.mobility_bishop_rise,
         v.mobility_bishop_offset},
        {v.rook_mobility, 15, v.mobility_rook_min, v.mobility_rook_max, v.mobility_rook_rise,
         v.mobility_rook_offset},
        {v.queen_mobility, 28, v.mobility_queen_min, v.mobility_queen_max, v.mobility_queen_rise,
         v.mobility_queen_offset},
    };
    for (curve const& c : curves) {
        for (int half = 0; half < 2; ++half) {
            auto get = [half](score s) { return half ? s.eg() : s.mg(); };
            int offset = get(c.offset);
            for (int n = 0; n <= offset; ++n) EXPECT_EQ(get(c.table[n]), get(c.min));
            EXPECT_EQ(get(c.table[offset + 1]), std::min(get(c.min) + get(c.rise), int(get(c.max))));
            for (int n = 0; n < c.length; ++n) EXPECT_LE(get(c.table[n]), get(c.max));
        }
    }
}

TEST_F(EvalValues, MobilityMinAboveMaxStillAppliesUpToTheOffset) {
    eval_values.mobility_rook_min = score(20, 20);
    eval_values.mobility_rook_max = score(5, 5);
    update_derived_values();
    // Offsets are 6 (mg) and 3 (eg).
    EXPECT_EQ(eval_values.rook_mobility[6].mg(), 20);
    EXPECT_EQ(eval_values.rook_mobility[7].mg(), 5);
    EXPECT_EQ(eval_values.rook_mobility[3].eg(), 20);
    EXPECT_EQ(eval_values.rook_mobility[4].eg(), 5);
}

TEST_F(EvalValues, KingAttackTableExamples) {
    struct example {
        int index;
        score value;
    };
    const example examples[] = {{0, score(0, 0)},      {44, score(0, 0)},     {45, score(20, 0)},
                                {60, score(69, 0)},    {99, score(235, 0)},   {100, score(240, 46)},
                                {120, score(335, 66)}, {125, score(359, 71)}, {126, score(363, 72)},
                                {199, score(363, 145)}};
    for (example const& e : examples)
        EXPECT_EQ(eval_values.king_attack[e.index], e.value) << "index " << e.index;
    // The middle-game half first meets its ceiling min + max = 363 at 126; the
    // end-game half rises to the last index without reaching 1045.
    for (int i = 0; i < 126; ++i) EXPECT_LT(eval_values.king_attack[i].mg(), 363);
    for (int i = 126; i < 200; ++i) EXPECT_EQ(eval_values.king_attack[i].mg(), 363);
    for (int i = 101; i < 200; ++i)
        EXPECT_GT(eval_values.king_attack[i].eg(), eval_values.king_attack[i - 1].eg());
}

TEST_F(EvalValues, KingAttackIsZeroUpToAChangedOffset) {
    eval_values.king_attack_offset[0] = 10;
    eval_values.king_attack_offset[1] = 0;
    update_derived_values();
    for (int i = 0; i <= 10; ++i) EXPECT_EQ(eval_values.king_attack[i].mg(), 0);
    EXPECT_EQ(eval_values.king_attack[11].mg(), 18 + 2);
    EXPECT_EQ(eval_values.king_attack[0].eg(), 0);
    EXPECT_EQ(eval_values.king_attack[1].eg(), 45 + 1);
}

TEST_F(EvalValues, DerivedConstants) {
    EXPECT_EQ(eval_values.material_values[pawn], score(85, 93));
    EXPECT_EQ(eval_values.material_values[queen], score(1181, 962));
    EXPECT_EQ(eval_values.material_values[king], score(20000, 20000));
    EXPECT_EQ(eval_values.material_values[none], score(0, 0));
    EXPECT_EQ(eval_values.phase_transition_begin, 8498);
    EXPECT_EQ(eval_values.phase_transition_end, 1000);
    EXPECT_EQ(eval_values.phase_transition_duration, 7498);
    EXPECT_EQ(eval_values.insufficient_material_threshold, 373);
}

TEST_F(EvalValues, BlendingByMaterial) {
    struct example {
        score s;
        int16_t material;
        int expected;
    };
    const example examples[] = {
        {score(100, 200), 4249, 156},  // c = 145: 43 + 113
        {score(100, 200), 8498, 100},  // full material: middle game
        {score(100, 200), 9500, 100},  // more than the start position: never extrapolated
        {score(100, 200), 1000, 200},  // end game
        {score(100, 200), 0, 200},    {score(0, 256), 1001, 255},  // c = 255 just above the end
        {score(-3, 0), 8468, -2},  // c = 1: -3 * 255 / 256 truncates towards zero
        {score(0, -3), 8468, 0},
    };
    for (example const& e : examples)
        EXPECT_EQ(blend(e.s, e.material), e.expected) << e.s << " at " << e.material;
    EXPECT_EQ(score(100, 200).scale(4249), 156);
}

TEST_F(EvalValues, PawnValueMovesThePhaseBounds) {
    eval_values.mg_material_values[pawn] = 100;
    update_derived_values();
    EXPECT_EQ(eval_values.phase_transition_begin, 8498 + 2 * 8 * 15);
    EXPECT_EQ(eval_values.phase_transition_duration, 8498 + 240 - 1000);
    EXPECT_EQ(eval_values.material_values[pawn], score(100, 93));
    // c = ((8738 - 4249) * 256) / 7738 = 148
    EXPECT_EQ(blend(score(100, 200), 4249), 100 * 108 / 256 + 200 * 148 / 256);
}

TEST_F(EvalValues, ScoreArithmeticWrapsAt16Bits) {
    score big(32767, -32768);
    EXPECT_EQ(big + score(1, -1), score(-32768, 32767));
    EXPECT_EQ(-score(5, -7), score(-5, 7));
    EXPECT_EQ(score(300, -2) * 200, score(int16_t(60000), -400));
    std::ostringstream text;
    text << score(25, 49);
    EXPECT_EQ(text.str(), "25 49");
}

const char* const registry_names[146] = {
    "mg_material_values[1]",
    "mg_material_values[2]",
    "mg_material_values[3]",
    "mg_material_values[4]",
    "mg_material_values[5]",
    "eg_material_values[1]",
    "eg_material_values[2]",
    "eg_material_values[3]",
    "eg_material_values[4]",
    "eg_material_values[5]",
    "double_bishop.mg()",
    "double_bishop.eg()",
    "doubled_pawn.mg()",
    "doubled_pawn.eg()",
    "passed_pawn.mg()",
    "passed_pawn.eg()",
    "isolated_pawn.mg()",
    "isolated_pawn.eg()",
    "connected_pawn.mg()",
    "connected_pawn.eg()",
    "candidate_passed_pawn.mg()",
    "candidate_passed_pawn.eg()",
    "pawn_shield.mg()",
    "pawn_shield.eg()",
    "absolute_pin[1].mg()",
    "absolute_pin[1].eg()",
    "absolute_pin[2].mg()",
    "absolute_pin[2].eg()",
    "absolute_pin[3].mg()",
    "absolute_pin[3].eg()",
    "absolute_pin[4].mg()",
    "absolute_pin[4].eg()",
    "absolute_pin[5].mg()",
    "absolute_pin[5].eg()",
    "rooks_on_open_file.mg()",
    "rooks_on_open_file.eg()",
    "rooks_on_half_open_file.mg()",
    "rooks_on_half_open_file.eg()",
    "connected_rooks.mg()",
    "connected_rooks.eg()",
    "tropism[1].mg()",
    "tropism[1].eg()",
    "tropism[2].mg()",
    "tropism[2].eg()",
    "tropism[3].mg()",
    "tropism[3].eg()",
    "tropism[4].mg()",
    "tropism[4].eg()",
    "tropism[5].mg()",
    "tropism[5].eg()",
    "king_attack_by_piece[1]",
    "king_attack_by_piece[2]",
    "king_attack_by_piece[3]",
    "king_attack_by_piece[4]",
    "king_attack_by_piece[5]",
    "king_check_by_piece[2]",
    "king_check_by_piece[3]",
    "king_check_by_piece[4]",
    "king_check_by_piece[5]",
    "king_melee_attack_by_rook",
    "king_melee_attack_by_queen",
    "king_attack_min[0]",
    "king_attack_max[0]",
    "king_attack_rise[0]",
    "king_attack_exponent[0]",
    "king_attack_offset[0]",
    "king_attack_min[1]",
    "king_attack_max[1]",
    "king_attack_rise[1]",
    "king_attack_exponent[1]",
    "king_attack_offset[1]",
    "center_control.mg()",
    "center_control.eg()",
    "material_imbalance.mg()",
    "material_imbalance.eg()",
    "rule_of_the_square.mg()",
    "rule_of_the_square.eg()",
    "passed_pawn_unhindered.mg()",
    "passed_pawn_unhindered.eg()",
    "hanging_piece[1].mg()",
    "hanging_piece[1].eg()",
    "hanging_piece[2].mg()",
    "hanging_piece[2].eg()",
    "hanging_piece[3].mg()",
    "hanging_piece[3].eg()",
    "hanging_piece[4].mg()",
    "hanging_piece[4].eg()",
    "hanging_piece[5].mg()",
    "hanging_piece[5].eg()",
    "mobility_knight_min.mg()",
    "mobility_knight_max.mg()",
    "mobility_knight_rise.mg()",
    "mobility_knight_offset.mg()",
    "mobility_bishop_min.mg()",
    "mobility_bishop_max.mg()",
    "mobility_bishop_rise.mg()",
    "mobility_bishop_offset.mg()",
    "mobility_rook_min.mg()",
    "mobility_rook_max.mg()",
    "mobility_rook_rise.mg()",
    "mobility_rook_offset.mg()",
    "mobility_queen_min.mg()",
    "mobility_queen_max.mg()",
    "mobility_queen_rise.mg()",
    "mobility_queen_offset.mg()",
    "mobility_knight_min.eg()",
    "mobility_knight_max.eg()",
    "mobility_knight_rise.eg()",
    "mobility_knight_offset.eg()",
    "mobility_bishop_min.eg()",
    "mobility_bishop_max.eg()",
    "mobility_bishop_rise.eg()",
    "mobility_bishop_offset.eg()",
    "mobility_rook_min.eg()",
    "mobility_rook_max.eg()",
    "mobility_rook_rise.eg()",
    "mobility_rook_offset.eg()",
    "mobility_queen_min.eg()",
    "mobility_queen_max.eg()",
    "mobility_queen_rise.eg()",
    "mobility_queen_offset.eg()",
    "side_to_move.mg()",
    "side_to_move.eg()",
    "drawishness",
    "passed_pawn_rank[1].mg()",
    "passed_pawn_rank[1].eg()",
    "passed_pawn_rank[2].mg()",
    "passed_pawn_rank[2].eg()",
    "passed_pawn_rank[3].mg()",
    "passed_pawn_rank[3].eg()",
    "passed_pawn_rank[4].mg()",
    "passed_pawn_rank[4].eg()",
    "passed_pawn_rank[5].mg()",
    "passed_pawn_rank[5].eg()",
    "passed_pawn_rank[6].mg()",
    "passed_pawn_rank[6].eg()",
    "passer_own_king.mg()",
    "passer_own_king.eg()",
    "passer_enemy_king.mg()",
    "passer_enemy_king.eg()",
    "threat_by_pawn.mg()",
    "threat_by_pawn.eg()",
    "threat_by_minor.mg()",
    "threat_by_minor.eg()",
    "threat_by_rook.mg()",
    "threat_by_rook.eg()",
};

TEST_F(EvalValues, RegistryHoldsEveryTunableValueInOrder) {
    register_tweak_parameters();
    register_tweak_parameters();  // a second call adds nothing
    ASSERT_EQ(tweak_parameters.size(), 146u);
    for (int i = 0; i < 146; ++i) EXPECT_EQ(tweak_parameters[i].name, registry_names[i]) << "record " << i;

    std::set<int16_t*> targets;
    for (tweak_parameter const& t : tweak_parameters) {
        EXPECT_TRUE(targets.insert(t.value).second) << t.name << " shares its value";
        EXPECT_LE(t.min, *t.value) << t.name;
        EXPECT_GE(t.max, *t.value) << t.name;
        auto const* begin = reinterpret_cast<char const*>(&eval_values);
        auto const* at = reinterpret_cast<char const*>(t.value);
        EXPECT_TRUE(at >= begin && at < begin + sizeof eval_values) << t.name;
    }
}

TEST_F(EvalValues, RegistryRangesAndTargets) {
    register_tweak_parameters();
    struct expected_record {
        int index;
        int16_t* value;
        int min, max;
    };
    eval_parameters& v = eval_values;
    const expected_record records[] = {
        {0, &v.mg_material_values[1], 70, 110},      {4, &v.mg_material_values[5], 870, 1500},
        {9, &v.eg_material_values[5], 870, 1500},    {10, &v.double_bishop.mg_value, 0, 100},
        {13, &v.doubled_pawn.eg_value, -50, 0},      {29, &v.absolute_pin[3].eg_value, 0, 100},
        {38, &v.connected_rooks.mg_value, 0, 500},   {49, &v.tropism[5].eg_value, 0, 50},
        {61, &v.king_attack_min[0], 0, 1000},        {63, &v.king_attack_rise[0], 1, 30},
        {68, &v.king_attack_rise[1], 1, 50},         {92, &v.mobility_knight_offset.mg_value, 0, 4},
        {98, &v.mobility_rook_max.mg_value, 0, 100}, {114, &v.mobility_rook_max.eg_value, 0, 50},
        {121, &v.side_to_move.mg_value, 0, 100},     {123, &v.drawishness, -500, 0},
    };
    for (expected_record const& r : records) {
        tweak_parameter const& t = tweak_parameters[r.index];
        EXPECT_EQ(t.value, r.value) << t.name;
        EXPECT_EQ(t.min, r.min) << t.name;
        EXPECT_EQ(t.max, r.max) << t.name;
    }
}

TEST_F(EvalValues, WritingThroughTheRegistryChangesTheDerivedTables) {
    register_tweak_parameters();
    *tweak_parameters[0].value = 100;  // mg_material_values[1]
    update_derived_values();
    EXPECT_EQ(eval_values.material_values[pawn].mg(), 100);
    EXPECT_EQ(eval_values.phase_transition_begin, 8738);
}

}  // namespace
