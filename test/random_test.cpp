// Tests of the seeded cursor over the random pool, and of sources that draw side by side.
#include "util/random.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

namespace {

// The little-endian word of the pool starting at byte offset `at`.
uint64_t pool_word(int at) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | random_pool[at + i];
    return value;
}

TEST(Random, SeedPlacesTheCursorAndDrawsReadEightBytesAhead) {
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
    random_source reseeded(99);
    for (auto const& row : cases) {
        random_source fresh(row.seed);
        reseeded.reseed(row.seed);
        EXPECT_EQ(fresh.seed(), row.seed);
        for (random_source* r : {&fresh, &reseeded}) {
            EXPECT_EQ(r->next(), pool_word(row.first_offset)) << row.seed;
            EXPECT_EQ(r->next(), pool_word(row.first_offset + 8)) << row.seed;
        }
    }
}

TEST(Random, CursorWrapsToZeroBeforeReadingPastTheLastFullWord) {
    random_source r(31184 - 3840);  // cursor 31184: the next step to 31192 wraps
    EXPECT_EQ(r.next(), pool_word(0));
    EXPECT_EQ(r.next(), pool_word(8));

    r.reseed(31183 - 3840);  // cursor 31183: 31191 is still read
    EXPECT_EQ(r.next(), pool_word(31191));
    EXPECT_EQ(r.next(), pool_word(0));
}

TEST(Random, ACopyResumesFromTheSameState) {
    random_source r(12345);
    r.next();
    random_source saved = r;
    uint64_t const a = r.next(), b = r.next();
    EXPECT_EQ(saved.next(), a);
    EXPECT_EQ(saved.next(), b);
}

// Sources of two owners drawn from at once on their own threads (as two
// engines' searches draw): each gives the sequence of its seed, whatever the
// other draws meanwhile.
TEST(RandomThreaded, SourcesDrawnAtOnceKeepTheirOwnSequences) {
    constexpr int draws = 20000;
    auto sequence = [](uint64_t seed) {
        random_source r(seed);
        std::vector<uint64_t> values(draws);
        for (uint64_t& v : values) v = r.next();
        return values;
    };
    std::vector<uint64_t> const expected[2] = {sequence(7), sequence(4242)};
    std::vector<uint64_t> got[2];
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) threads.emplace_back([&, t] { got[t] = sequence(t == 0 ? 7 : 4242); });
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(got[0], expected[0]);
    EXPECT_EQ(got[1], expected[1]);
    EXPECT_NE(expected[0], expected[1]);
}

}  // namespace
