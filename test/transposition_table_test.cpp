// Transposition table: keying, bounds, mate scores, replacement, sizing and the no-table fallback.
#include "search/transposition_table.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace {

constexpr uint8_t current_clock = 7;

move sample_move(int source = 12, int target = 28) {
    move m;
    m.flags = move_flags::pawn_double_move;
    m.piece = pawn;
    m.source = uint8_t(source);
    m.target = uint8_t(target);
    return m;
}

// Test keys look like real hashes: an all-zero (empty) entry matches any
// key whose bits 16..63 are zero.
constexpr uint64_t key_a = 0x9e3779b97f4a7c15ull, key_b = 0xc2b2ae3d27d4eb4full,
                   key_c = 0x165667b19e3779f9ull;

// Keys that share bucket 0x1234 of any table of at least 4 MiB.
uint64_t bucket_key(int i) { return 0x1234u | (uint64_t(i + 1) << 40); }

// Every test starts from a fresh 4 MiB table and zeroed counters.
class TranspositionTable : public ::testing::Test {
protected:
    void SetUp() override {
        set_tt_map_function(nullptr);
        ASSERT_TRUE(table.resize(4));
        table.read_and_reset_statistics();
        base_entries = table.read_and_reset_statistics().entries;
    }
    void TearDown() override { set_tt_map_function(nullptr); }
    // Lookup with the output score and evaluation pre-set to markers.
    int probe(uint64_t hash, color side, int depth, int ply, int alpha, int beta) {
        score = 12345;
        evaluation = 31000;
        return table.lookup(hash, side, depth, ply, alpha, beta, score, mv, evaluation);
    }
    transposition_table table;
    int score = 0;
    int evaluation = 0;
    move mv;
    uint64_t base_entries = 0;
};

TEST_F(TranspositionTable, FreshTableMissesAndFirstStoresCountAsEntries) {
    EXPECT_EQ(table.bucket_count(), (4u << 20) / 64);
    mv = sample_move();
    EXPECT_EQ(probe(0xdeadbeefcafe0001ull, white, 0, 0, -31000, 31000), 0);
    EXPECT_EQ(mv.piece, none);
    EXPECT_EQ(evaluation, 31000);  // left as the caller set it
    for (int i = 0; i < 4; ++i)
        table.store(bucket_key(i), white, 50, 1, 10, -100, 100, sample_move(), current_clock, 3);
    table.store(bucket_key(4), white, 50, 1, 10, -100, 100, sample_move(), current_clock, 3);
    tt_statistics s = table.read_and_reset_statistics();
    EXPECT_EQ(s.entries - base_entries, 4u);
    EXPECT_EQ(s.collisions, 1u);
    EXPECT_EQ(s.misses, 1u);
}

TEST_F(TranspositionTable, BlackToMoveUsesTheComplementedKey) {
    uint64_t const hash = 0x0123456789abcdefull;
    table.store(hash, black, 60, 1, 42, -100, 100, sample_move(), current_clock, 17);
    EXPECT_EQ(probe(hash, white, 60, 1, -100, 100), 0);
    EXPECT_EQ(mv.piece, none);
    EXPECT_EQ(probe(hash, black, 60, 1, -100, 100), tt_exact);
    EXPECT_EQ(score, 42);
    EXPECT_EQ(evaluation, 17);
    EXPECT_EQ(mv, sample_move());
    // The black entry is stored under ~hash: the white position with hash ~hash finds it.
    EXPECT_EQ(probe(~hash, white, 60, 1, -100, 100), tt_exact);

    uint64_t const other = 0x0fedcba987654321ull;
    table.store(other, white, 60, 1, 42, -100, 100, sample_move(), current_clock, 17);
    EXPECT_EQ(probe(other, black, 60, 1, -100, 100), 0);
    EXPECT_EQ(probe(other, white, 60, 1, -100, 100), tt_exact);
}

TEST_F(TranspositionTable, EveryMoveFieldAndNegativeValuesSurvive) {
    move m;
    m.flags = promotion_flag(queen);
    m.piece = pawn;
    m.source = 54;
    m.target = 63;
    m.captured_piece = rook;
    table.store(key_c, white, 511, 0, -250, -300, 300, m, 255, -1234);
    EXPECT_EQ(probe(key_c, white, 511, 0, -300, 300), tt_exact);
    EXPECT_EQ(mv, m);
    EXPECT_EQ(score, -250);
    EXPECT_EQ(evaluation, -1234);
}

TEST_F(TranspositionTable, MateScoresAreStoredRelativeToTheNode) {
    struct mate_case {
        int stored, store_ply, read_ply, expected;
    } const cases[] = {
        {30990, 5, 3, 30992},    // mate found deeper, read nearer the root: two points larger
        {-30990, 5, 3, -30992},  // mated likewise
        {30995, 1, 9, 30987},   {30000, 5, 3, 30000},  // not a mate score: unchanged
        {-30000, 5, 3, -30000}, {123, 5, 30, 123},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.stored);
        table.resize(4);
        table.store(key_b, white, 60, c.store_ply, c.stored, -31000, 31000, move{}, current_clock, 0);
        EXPECT_EQ(probe(key_b, white, 60, c.read_ply, -31000, 31000), tt_exact);
        EXPECT_EQ(score, c.expected);
    }
}

TEST_F(TranspositionTable, BoundTypesDecideOnlyOnTheirSideOfTheWindow) {
    struct bound_case {
        int score, alpha, beta;  // store
        int probe_alpha, probe_beta;
        int expected;
    } const cases[] = {
        {50, 0, 100, 200, 300, tt_exact},       // exact decides whatever the window
        {150, 0, 100, 0, 150, tt_lower_bound},  // >= beta at store: lower bound, decides at score >= beta
        {150, 0, 100, 0, 151, 0},
        {-20, 0, 100, -20, 100, tt_upper_bound},  // <= alpha: upper bound, decides at score <= alpha
        {-20, 0, 100, -21, 100, 0},
        {0, 0, 100, 0, 100, tt_upper_bound},     // score == alpha is an upper bound
        {100, 0, 100, 99, 100, tt_lower_bound},  // score == beta is a lower bound
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.score << " in (" << c.alpha << "," << c.beta << ")");
        table.resize(4);
        table.store(key_a, white, 60, 1, c.score, c.alpha, c.beta, sample_move(), current_clock, 0);
        EXPECT_EQ(probe(key_a, white, 60, 1, c.probe_alpha, c.probe_beta), c.expected);
        EXPECT_EQ(score, c.score);  // the score is given whenever the depth suffices
    }
    tt_statistics s = table.read_and_reset_statistics();
    EXPECT_EQ(s.hits, 5u);
    EXPECT_EQ(s.best_moves, 2u);  // the two undecided probes still had a move
}

TEST_F(TranspositionTable, ShallowEntryStillGivesMoveAndEvaluation) {
    table.store(key_a, white, 50, 1, 999, 0, 100, sample_move(), current_clock, -77);
    EXPECT_EQ(probe(key_a, white, 51, 1, 0, 100), 0);
    EXPECT_EQ(mv, sample_move());
    EXPECT_EQ(evaluation, -77);
    EXPECT_EQ(score, 12345);  // untouched
    // An evaluation-only entry (no move) counts as a miss.
    table.store(key_b, white, 0, 1, 0, 0, 0, move{}, current_clock, 55);
    EXPECT_EQ(probe(key_b, white, 47, 1, 0, 100), 0);
    EXPECT_EQ(evaluation, 55);
    EXPECT_EQ(mv.piece, none);
    tt_statistics s = table.read_and_reset_statistics();
    EXPECT_EQ(s.best_moves, 1u);
    EXPECT_EQ(s.misses, 1u);
    EXPECT_EQ(s.hits, 0u);
    // Reading reset everything but the entries.
    s = table.read_and_reset_statistics();
    EXPECT_EQ(s.best_moves + s.misses + s.hits + s.collisions, 0u);
    EXPECT_EQ(s.entries - base_entries, 2u);
}

TEST_F(TranspositionTable, SamePositionIsOverwrittenEvenByAShallowerResult) {
    table.store(bucket_key(0), white, 200, 1, 10, -100, 100, sample_move(), current_clock, 1);
    for (int i = 1; i < 4; ++i)
        table.store(bucket_key(i), white, 48, 1, 10, -100, 100, sample_move(), current_clock, 1);
    table.store(bucket_key(0), white, 47, 1, 20, -100, 100, sample_move(1, 2), current_clock, 2);
    EXPECT_EQ(probe(bucket_key(0), white, 47, 1, -100, 100), tt_exact);
    EXPECT_EQ(score, 20);
    EXPECT_EQ(mv, sample_move(1, 2));
    EXPECT_EQ(probe(bucket_key(0), white, 48, 1, -100, 100), 0);  // the deep result is gone
    for (int i = 1; i < 4; ++i) EXPECT_EQ(probe(bucket_key(i), white, 48, 1, -100, 100), tt_exact);
    tt_statistics s = table.read_and_reset_statistics();
    EXPECT_EQ(s.entries - base_entries, 4u);
    EXPECT_EQ(s.collisions, 0u);
}

// Fills the bucket with four entries (depth, clock) and stores a fifth
// position; returns which of the four is gone (-1 if none or several).
int replaced_slot(transposition_table& table, int const (&depths)[4], int const (&clocks)[4]) {
    table.resize(4);
    for (int i = 0; i < 4; ++i)
        table.store(bucket_key(i), white, depths[i], 1, 0, -1, 1, sample_move(), uint8_t(clocks[i]), 0);
    table.store(bucket_key(4), white, 300, 1, 0, -1, 1, sample_move(), current_clock, 0);
    int gone = -1, count = 0;
    int s, e;
    move m;
    for (int i = 0; i < 4; ++i)
        if (table.lookup(bucket_key(i), white, 0, 1, -1, 1, s, m, e) == 0) {
            gone = i;
            ++count;
        }
    EXPECT_NE(table.lookup(bucket_key(4), white, 300, 1, -1, 1, s, m, e), 0);
    return count == 1 ? gone : -1;
}

TEST_F(TranspositionTable, ReplacementPrefersTheShallowestOlderEntry) {
    int const c = current_clock, old = current_clock - 1;
    // All current: the shallowest of the four, earliest on ties.
    EXPECT_EQ(replaced_slot(table, {60, 50, 70, 80}, {c, c, c, c}), 1);
    EXPECT_EQ(replaced_slot(table, {60, 50, 50, 80}, {c, c, c, c}), 1);
    // Older entries present: the shallowest older one, even if a current one is shallower.
    EXPECT_EQ(replaced_slot(table, {47, 200, 100, 48}, {c, old, old, c}), 2);
    EXPECT_EQ(replaced_slot(table, {47, 100, 100, 48}, {c, old, old, c}), 1);
    EXPECT_EQ(replaced_slot(table, {47, 48, 49, 300}, {c, c, c, old}), 3);
}

TEST(TranspositionTableSizing, LargestPowerOfTwoBelowTheRequestAtLeast4Mib) {
    transposition_table table;
    struct size_case {
        int64_t request;
        uint64_t mib;
    } const cases[] = {{-5, 4}, {0, 4},   {1, 4},      {8, 4},       {9, 8},
                       {16, 8}, {17, 16}, {1024, 512}, {1025, 1024}, {INT_MAX, uint64_t(1) << 30}};
    for (auto const& c : cases) EXPECT_EQ(transposition_table_size_mib(c.request), c.mib) << c.request;

    ASSERT_TRUE(table.resize(1));
    EXPECT_EQ(table.bucket_count(), (uint64_t(4) << 20) / 64);
    ASSERT_TRUE(table.resize(1024));  // mapped, never touched
    EXPECT_EQ(table.bucket_count(), (uint64_t(512) << 20) / 64);
}

// A mapping that refuses everything above 16 MiB (plus the bookkeeping page).
void* map_at_most_16_mib(size_t length) {
    if (length > (size_t(16) << 20) + size_t(sysconf(_SC_PAGESIZE))) {
        errno = ENOMEM;
        return MAP_FAILED;
    }
    return mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
}

void* map_nothing(size_t) {
    errno = ENOMEM;
    return MAP_FAILED;
}

TEST(TranspositionTableFallback, FailedMappingRetriesWithHalfTheSize) {
    transposition_table table;
    set_tt_map_function(map_at_most_16_mib);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(table.resize(1024));
    std::string const err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(table.bucket_count(), (uint64_t(16) << 20) / 64);
    // 512, 256, 128, 64 and 32 MiB failed, one line each.
    std::string const line = "Memory allocation failed: " + std::to_string(ENOMEM) + "\n";
    EXPECT_EQ(err, line + line + line + line + line);
    set_tt_map_function(nullptr);
}

size_t largest_mapping = 0;
void* map_nothing_but_note_the_size(size_t length) {
    largest_mapping = std::max(largest_mapping, length);
    errno = ENOMEM;
    return MAP_FAILED;
}

TEST(TranspositionTableFallback, ARequestBeyondHalfTheMemoryIsCut) {
    transposition_table table;
    set_tt_map_function(map_nothing_but_note_the_size);
    testing::internal::CaptureStderr();
    table.resize(INT32_MAX);
    std::string const err = testing::internal::GetCapturedStderr();
    set_tt_map_function(nullptr);
    uint64_t const half = uint64_t(sysconf(_SC_PHYS_PAGES)) * uint64_t(sysconf(_SC_PAGESIZE)) / 2;
    EXPECT_GT(largest_mapping, 0u);
    EXPECT_LE(largest_mapping, half + uint64_t(sysconf(_SC_PAGESIZE)));  // the table and its bookkeeping page
    EXPECT_EQ(err.rfind("Transposition table limited to ", 0), 0u) << err;
}

TEST(TranspositionTableFallback, WithoutAnyTableLookupsMissAndStoresDoNothing) {
    transposition_table table;
    set_tt_map_function(map_nothing);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(table.resize(64));
    std::string const err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Memory allocation failed: "), std::string::npos);
    EXPECT_EQ(table.bucket_count(), 0u);
    table.read_and_reset_statistics();
    uint64_t const entries = table.read_and_reset_statistics().entries;
    table.store(key_a, white, 60, 1, 10, 0, 100, sample_move(), current_clock, 3);
    table.clear();
    int s = 0, e = 31000;
    move m = sample_move();
    EXPECT_EQ(table.lookup(key_a, white, 60, 1, 0, 100, s, m, e), 0);
    EXPECT_EQ(m.piece, none);
    EXPECT_EQ(e, 31000);
    tt_statistics st = table.read_and_reset_statistics();
    EXPECT_EQ(st.misses, 1u);
    EXPECT_EQ(st.entries, entries);
    set_tt_map_function(nullptr);
    EXPECT_TRUE(table.resize(4));
}

// A system that grants real memory only up to 64 MiB: the test never makes
// the machine find gigabytes (a table is touched page by page when it is set
// up, which would stall every other process while the tests run).
void* map_at_most_64_mib(size_t length) {
    if (length > (size_t(64) << 20) + size_t(sysconf(_SC_PAGESIZE))) {
        errno = ENOMEM;
        return MAP_FAILED;
    }
    return mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
}

TEST(TranspositionTableFallback, ARequestFarBeyondMemoryStillGivesATable) {
    transposition_table table;
    set_tt_map_function(map_at_most_64_mib);
    testing::internal::CaptureStderr();
    bool const ok = table.resize(INT_MAX);
    testing::internal::GetCapturedStderr();
    set_tt_map_function(nullptr);
    EXPECT_TRUE(ok);
    EXPECT_EQ(table.bucket_count(), (uint64_t(64) << 20) / 64);
    // The mapping is usable at both ends.
    table.store(0, white, 60, 1, 10, 0, 100, sample_move(), current_clock, 3);
    table.store(~uint64_t(0), white, 60, 1, 10, 0, 100, sample_move(), current_clock, 3);
    int s, e;
    move m;
    EXPECT_EQ(table.lookup(~uint64_t(0), white, 60, 1, 0, 100, s, m, e), tt_exact);
}

TEST(TranspositionTableClear, ClearEmptiesEveryEntry) {
    transposition_table table;
    ASSERT_TRUE(table.resize(4));
    table.store(key_a, white, 60, 1, 10, 0, 100, sample_move(), current_clock, 3);
    table.clear();
    int s, e = 31000;
    move m;
    EXPECT_EQ(table.lookup(key_a, white, 0, 1, 0, 100, s, m, e), 0);
    EXPECT_EQ(e, 31000);
}

// Two tables (two engines) never see each other's entries or counts, and
// clearing one leaves the other alone.
TEST(TranspositionTableClear, TwoTablesKeepTheirOwnEntries) {
    transposition_table first, second;
    ASSERT_TRUE(first.resize(4));
    ASSERT_TRUE(second.resize(4));
    first.store(key_a, white, 60, 1, 10, 0, 100, sample_move(), current_clock, 3);
    int s, e;
    move m;
    EXPECT_EQ(second.lookup(key_a, white, 0, 1, 0, 100, s, m, e), 0);
    EXPECT_EQ(m.piece, none);
    second.clear();
    EXPECT_EQ(first.lookup(key_a, white, 60, 1, 0, 100, s, m, e), tt_exact);
    EXPECT_EQ(first.stored_move(key_a, white), sample_move());
    tt_statistics const one = first.read_and_reset_statistics(), two = second.read_and_reset_statistics();
    EXPECT_EQ(one.entries, 1u);
    EXPECT_EQ(one.hits, 1u);
    EXPECT_EQ(two.entries, 0u);
    EXPECT_EQ(two.misses, 1u);
}

}  // namespace
