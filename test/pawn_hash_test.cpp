// Tests of the pawn hash table: sizing, packing, counters, the report and lock-free sharing.
#include "eval/pawn_hash.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <thread>
#include <vector>

#include "board/fen.h"
#include "eval/pawn_structure.h"
#include "test_setup.h"

namespace {

class PawnHash : public testing::Test {
protected:
    void SetUp() override {
        init_engine_tables();
        table.resize(1);
    }
    pawn_hash_table table;
};

TEST_F(PawnHash, SizeIsMegabytesTimes32768AndKeptWhenUnchanged) {
    ASSERT_TRUE(table.resize(2));
    EXPECT_EQ(table.entry_count(), 65536u);
    table.store(12345, score(1, 2), score(3, 4), 99);
    ASSERT_TRUE(table.resize(2));  // same size: contents stay
    score w, b;
    bitboard passed;
    EXPECT_TRUE(table.lookup(12345, w, b, passed));
    ASSERT_TRUE(table.resize(1));  // new size: a fresh, empty table
    EXPECT_EQ(table.entry_count(), 32768u);
    EXPECT_FALSE(table.lookup(12345, w, b, passed));
}

TEST_F(PawnHash, StoredHalvesComeBackExactly) {
    struct example {
        uint64_t key;
        score white_score, black_score;
        bitboard passed;
    };
    const example examples[] = {
        {0x123456789abcdefULL, score(-9, -15), score(40, 16), 0x0000100000002000ULL},
        {0xfedcba9876543210ULL, score(-32768, 32767), score(32767, -32768), ~bitboard(0)},
        {77, score(-1, -1), score(-1, -1), 0},
        {78, score(0, 0), score(0, 0), 1},
    };
    for (example const& e : examples) {
        table.store(e.key, e.white_score, e.black_score, e.passed);
        score w, b;
        bitboard passed;
        ASSERT_TRUE(table.lookup(e.key, w, b, passed)) << e.key;
        EXPECT_EQ(w, e.white_score);
        EXPECT_EQ(b, e.black_score);
        EXPECT_EQ(passed, e.passed);
        // The same slot (the slot comes from the key's high bits) under another key does not match.
        EXPECT_FALSE(table.lookup(e.key ^ 1, w, b, passed));
    }
}

TEST_F(PawnHash, ZeroKeyMatchesAnEmptySlotWithNothingStored) {
    score w(5, 5), b(5, 5);
    bitboard passed = 1;
    EXPECT_TRUE(table.lookup(0, w, b, passed));
    EXPECT_EQ(w, score(0, 0));
    EXPECT_EQ(b, score(0, 0));
    EXPECT_EQ(passed, 0u);
}

TEST_F(PawnHash, ProbeCountsMissThenHitAndInvalidationForcesAMiss) {
    position p;
    color side;
    ASSERT_TRUE(parse_fen("4k3/1p2p3/8/8/3P4/3P4/8/4K3 w - -", p, side));
    table.invalidate(p.pawn_hash);
    score expected[2];
    bitboard expected_passed;
    compute_pawn_structure(p.bitboards[white][pawn], p.bitboards[black][pawn], expected, expected_passed);

    for (int i = 0; i < 3; ++i) {
        score scores[2];
        bitboard passed;
        table.probe(p, scores, passed);
        EXPECT_EQ(scores[white], expected[white]);
        EXPECT_EQ(scores[black], expected[black]);
        EXPECT_EQ(passed, expected_passed);
    }
    pawn_hash_stats stats = table.read_and_reset_statistics();
    EXPECT_EQ(stats.hits, 2u);
    EXPECT_EQ(stats.misses, 1u);
    stats = table.read_and_reset_statistics();
    EXPECT_EQ(stats.hits, 0u);
    EXPECT_EQ(stats.misses, 0u);

    table.invalidate(p.pawn_hash);
    score scores[2];
    bitboard passed;
    table.probe(p, scores, passed);
    EXPECT_EQ(table.read_and_reset_statistics().misses, 1u);
}

// Two tables (two engines) share neither entries nor counts; a table that
// was never sized computes every probe and stores nothing.
TEST_F(PawnHash, TablesKeepTheirOwnEntriesAndCounts) {
    position p;
    color side;
    ASSERT_TRUE(parse_fen("4k3/1p2p3/8/8/3P4/3P4/8/4K3 w - -", p, side));
    pawn_hash_table other, unsized;
    ASSERT_TRUE(other.resize(1));
    score scores[2];
    bitboard passed;
    table.probe(p, scores, passed);
    table.probe(p, scores, passed);
    other.probe(p, scores, passed);
    unsized.probe(p, scores, passed);
    unsized.probe(p, scores, passed);
    EXPECT_FALSE(unsized.lookup(p.pawn_hash, scores[white], scores[black], passed));
    pawn_hash_stats const mine = table.read_and_reset_statistics();
    pawn_hash_stats const theirs = other.read_and_reset_statistics();
    pawn_hash_stats const none = unsized.read_and_reset_statistics();
    EXPECT_EQ(mine.hits, 1u);
    EXPECT_EQ(mine.misses, 1u);
    EXPECT_EQ(theirs.hits, 0u);
    EXPECT_EQ(theirs.misses, 1u);
    EXPECT_EQ(none.hits, 0u);
    EXPECT_EQ(none.misses, 2u);
}

TEST(PawnHashReport, LinesWithAndWithoutPercentages) {
    std::ostringstream with_counts;
    write_pawn_hash_stats(with_counts, pawn_hash_stats{3, 1});
    EXPECT_EQ(with_counts.str(),
              "Pawn structure hash table stats:\n"
              "- Hits:               3 (75%)\n"
              "- Misses:             1 (25%)\n"
              "\n");
    std::ostringstream thirds;
    write_pawn_hash_stats(thirds, pawn_hash_stats{2, 1});
    EXPECT_NE(thirds.str().find("- Hits:               2 (66.6667%)\n"), std::string::npos) << thirds.str();
    std::ostringstream empty;
    write_pawn_hash_stats(empty, pawn_hash_stats{0, 0});
    EXPECT_EQ(empty.str(),
              "Pawn structure hash table stats:\n"
              "- Hits:               0\n"
              "- Misses:             0\n"
              "\n");
}

// Scores and passed pawns derived from the key, so a reader can tell whether
// an entry it accepted belongs to the key it asked for.
uint64_t mix(uint64_t x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}
score white_of(uint64_t key) { return score(int16_t(mix(key)), int16_t(mix(key) >> 16)); }
score black_of(uint64_t key) { return score(int16_t(mix(key) >> 32), int16_t(mix(key) >> 48)); }
bitboard passed_of(uint64_t key) { return mix(key ^ 0x5555); }

// Writers and readers hammer a handful of slots, each shared by several keys;
// every accepted entry must be the one stored for the key asked for.
TEST(PawnHashThreaded, ConcurrentStoresNeverYieldATornEntry) {
    pawn_hash_table table;
    table.resize(1);
    constexpr int threads = 4, rounds = 20000, keys_per_slot = 4, slots = 3;
    std::atomic<int> torn{0}, accepted{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            uint64_t state = uint64_t(t) + 1;
            for (int i = 0; i < rounds; ++i) {
                state = mix(state);
                // The high bits pick the slot, the low bits the key within it.
                uint64_t key = (state % slots) << 60 | ((state >> 8) % keys_per_slot + 1000);
                if ((state >> 20) & 1) {
                    table.store(key, white_of(key), black_of(key), passed_of(key));
                } else {
                    score w, b;
                    bitboard passed;
                    if (table.lookup(key, w, b, passed)) {
                        ++accepted;
                        if (w != white_of(key) || b != black_of(key) || passed != passed_of(key)) ++torn;
                    }
                }
            }
        });
    for (std::thread& th : pool) th.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_GT(accepted.load(), 0);
}

// Several threads probe real pawn structures through the shared table and
// always get what the computation gives.
TEST(PawnHashThreaded, ConcurrentProbesAgreeWithComputation) {
    init_engine_tables();
    pawn_hash_table table;
    table.resize(1);
    const char* const fens[] = {
        "4k3/1p2p3/8/8/3P4/3P4/8/4K3 w - -",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",
        "4k3/pp3ppp/8/2pP4/8/8/PP3PPP/4K3 w - -",
        "4k3/8/2p5/1pP5/1P6/8/8/4K3 b - -",
    };
    std::vector<position> positions;
    for (char const* fen : fens) {
        position p;
        color side;
        ASSERT_TRUE(parse_fen(fen, p, side));
        positions.push_back(p);
    }
    std::atomic<int> wrong{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < 4; ++t)
        pool.emplace_back([&, t] {
            for (int i = 0; i < 5000; ++i) {
                position const& p = positions[(i + t) % positions.size()];
                if (i % 7 == t) table.invalidate(p.pawn_hash);
                score got[2], expected[2];
                bitboard got_passed, expected_passed;
                table.probe(p, got, got_passed);
                compute_pawn_structure(p.bitboards[white][pawn], p.bitboards[black][pawn], expected,
                                       expected_passed);
                if (got[white] != expected[white] || got[black] != expected[black] ||
                    got_passed != expected_passed)
                    ++wrong;
            }
        });
    for (std::thread& th : pool) th.join();
    EXPECT_EQ(wrong.load(), 0);
    pawn_hash_stats stats = table.read_and_reset_statistics();
    EXPECT_EQ(stats.hits + stats.misses, 20000u);
}

// Each thread counts its probes on its own; a report still holds every probe
// of every thread, of threads that have ended, and of more threads at once
// than there are counter slots.
TEST(PawnHashThreaded, ReportCountsEveryThreadsProbes) {
    init_engine_tables();
    pawn_hash_table table;
    table.resize(1);
    position p;
    color side;
    ASSERT_TRUE(parse_fen("4k3/1p2p3/8/8/3P4/3P4/8/4K3 w - -", p, side));
    auto probe = [&p, &table](int n) {
        for (int i = 0; i < n; ++i) {
            score scores[2];
            bitboard passed;
            table.probe(p, scores, passed);
        }
    };
    constexpr int together = 100;
    std::atomic<int> started{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < together; ++t)
        pool.emplace_back([&] {
            probe(10);
            // Stay alive until every thread has probed, so that all hold a slot at once.
            ++started;
            while (started.load() < together) std::this_thread::yield();
        });
    for (std::thread& th : pool) th.join();
    for (int t = 0; t < 50; ++t) std::thread(probe, 3).join();
    probe(7);
    pawn_hash_stats stats = table.read_and_reset_statistics();
    EXPECT_EQ(stats.hits + stats.misses, uint64_t(together * 10 + 50 * 3 + 7));
    stats = table.read_and_reset_statistics();
    EXPECT_EQ(stats.hits + stats.misses, 0u);
}

}  // namespace
