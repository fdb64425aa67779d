// Tests of the strength levels: which level the options name, the plans and the weighted choice.
#include "search/skill.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Evenly spaced 64-bit draws over the whole range.
std::vector<uint64_t> spread_draws(int count) {
    std::vector<uint64_t> draws;
    for (int i = 0; i < count; ++i) draws.push_back(uint64_t(i) * (UINT64_MAX / uint64_t(count)));
    return draws;
}

}  // namespace

TEST(Skill, TheOptionsNameTheLevelInForce) {
    struct row {
        bool limit_strength;
        int uci_elo;
        int skill_level;
        int elo;  // 0: full strength
    } const rows[] = {
        {false, 1500, 20, 0},     // neither option weakens
        {false, 1500, 0, 1000},   // Skill Level alone, UCI_Elo ignored
        {false, 2700, 10, 1850},  // halfway up the scale
        {false, 2700, 25, 0},     // out of range: clamped
        {true, 1234, 20, 1234},   // UCI_Elo with UCI_LimitStrength
        {true, 1500, 0, 1500},    // ... wins over the Skill Level
        {true, 2700, 5, 0},       // the top of the scale is full strength
        {true, 900, 20, 1000},    // below the scale: its bottom
    };
    for (row const& r : rows) {
        SCOPED_TRACE(std::to_string(r.limit_strength) + " " + std::to_string(r.uci_elo) + " " +
                     std::to_string(r.skill_level));
        EXPECT_EQ(strength_elo(r.limit_strength, r.uci_elo, r.skill_level), r.elo);
    }
}

TEST(Skill, PlansWeakenLessAsTheEloRises) {
    EXPECT_FALSE(weakens(plan_for_elo(0)));
    EXPECT_FALSE(weakens(plan_for_elo(full_strength_elo)));
    EXPECT_EQ(plan_for_elo(0).lines, 1);
    skill_plan previous = plan_for_elo(lowest_elo);
    // Even the weakest level looks two plies ahead: it sees a mate in one.
    EXPECT_GE(previous.depth, 2);
    for (int elo = lowest_elo; elo < full_strength_elo; elo += 25) {
        SCOPED_TRACE(elo);
        skill_plan const plan = plan_for_elo(elo);
        EXPECT_TRUE(weakens(plan));
        EXPECT_GE(plan.lines, 2);
        EXPECT_GT(plan.nodes, 0u);
        EXPECT_GE(plan.nodes, previous.nodes);
        EXPECT_GE(plan.depth, previous.depth);
        EXPECT_LE(plan.temperature, previous.temperature);
        EXPECT_LE(plan.largest_loss, previous.largest_loss);
        previous = plan;
    }
}

TEST(Skill, ChoiceFavoursBetterMovesAndNeverTakesALargeLoss) {
    skill_plan plan;
    plan.temperature = 50;
    plan.largest_loss = 100;
    int const scores[] = {100, 90, 40, -300};
    int picks[4] = {};
    for (uint64_t draw : spread_draws(4000)) ++picks[choose_root_index(scores, 4, plan, draw)];
    EXPECT_EQ(picks[3], 0) << "a move 400 below the best";
    EXPECT_GT(picks[0], picks[1]);
    EXPECT_GT(picks[1], picks[2]);
    EXPECT_GT(picks[2], 0);
    // Weights e^0, e^-0.2, e^-1.2 of a total of about 2.12.
    EXPECT_NEAR(picks[0] / 4000.0, 0.471, 0.01);

    // The same draw gives the same move; the lowest and highest draws the ends.
    EXPECT_EQ(choose_root_index(scores, 4, plan, 0), 0u);
    EXPECT_EQ(choose_root_index(scores, 4, plan, UINT64_MAX), 2u);
    // No choice without randomness or without a second move.
    skill_plan const full;
    EXPECT_EQ(choose_root_index(scores, 4, full, UINT64_MAX), 0u);
    EXPECT_EQ(choose_root_index(scores, 1, plan, UINT64_MAX), 0u);
    // A mate found is kept: every other move is far below it.
    int const mate_first[] = {30995, 20, 10};
    for (uint64_t draw : spread_draws(100)) EXPECT_EQ(choose_root_index(mate_first, 3, plan, draw), 0u);
}
