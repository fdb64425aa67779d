// Tests of the seeded cursor over the random pool and of the saved-state stack.
#include "util/random.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// The little-endian word of the pool starting at byte offset `at`.
uint64_t pool_word(int at) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | random_pool[at + i];
    return value;
}

class Random : public ::testing::Test {
protected:
    void TearDown() override { init_random(0); }
};

TEST_F(Random, SeedPlacesTheCursorAndDrawsReadEightBytesAhead) {
    struct case_row {
        uint64_t seed;
        int first_offset;  // byte offset of the first draw
    };
    const case_row cases[] = {
        {0, 3848},             // cursor 3840
        {27360, 8},            // (27360 + 3840) mod 31200 = 0
        {1, 3849},             // odd cursors read words that straddle two stored words
        {31200, 3848},         // the seed is taken modulo the pool size
        {uint64_t(-1), 3847},  // a seed of -1 widened to 64 bits
    };
    for (auto const& row : cases) {
        init_random(row.seed);
        EXPECT_EQ(get_random_64(), pool_word(row.first_offset)) << row.seed;
        EXPECT_EQ(get_random_64(), pool_word(row.first_offset + 8)) << row.seed;
    }
}

TEST_F(Random, CursorWrapsToZeroBeforeReadingPastTheLastFullWord) {
    init_random(31184 - 3840);  // cursor 31184: the next step to 31192 wraps
    EXPECT_EQ(get_random_64(), pool_word(0));
    EXPECT_EQ(get_random_64(), pool_word(8));

    init_random(31183 - 3840);  // cursor 31183: 31191 is still read
    EXPECT_EQ(get_random_64(), pool_word(31191));
    EXPECT_EQ(get_random_64(), pool_word(0));
}

TEST_F(Random, PopRestoresThePushedStateAcrossNesting) {
    init_random(12345);
    push_rng_state();
    init_random(0);
    uint64_t fixed = get_random_64();
    push_rng_state();
    init_random(7);
    get_random_64();
    pop_rng_state();
    EXPECT_EQ(get_random_64(), pool_word(3848 + 8)) << "inner pop restores the cursor after one draw";
    pop_rng_state();
    EXPECT_EQ(fixed, pool_word(3848));
    EXPECT_EQ(get_random_64(), pool_word(12345 + 3840 + 8));
}

TEST_F(Random, PopWithNothingSavedExitsWithStatusOne) {
    EXPECT_EXIT(pop_rng_state(), ::testing::ExitedWithCode(1), "Cannot pop rng state if empty");
}

}  // namespace
