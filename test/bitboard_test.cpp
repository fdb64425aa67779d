// Tests of bit counting, bit scans, the constant attack tables and the magic slider lookups.
#include "board/bitboard.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>

#include "test_setup.h"

namespace {

bitboard squares(std::initializer_list<int> list) {
    bitboard b = 0;
    for (int s : list) b |= bit(s);
    return b;
}

// Attacks of a slider by walking the board square by square, independent of
// the ray tables.
bitboard walked_attacks(int s, bitboard occupancy, bool rook_like) {
    static const int steps[8][2] = {{0, 1}, {1, 0}, {0, -1}, {-1, 0}, {1, 1}, {-1, 1}, {1, -1}, {-1, -1}};
    bitboard result = 0;
    for (int d = rook_like ? 0 : 4; d < (rook_like ? 4 : 8); ++d) {
        int f = file_of(s) + steps[d][0], r = rank_of(s) + steps[d][1];
        for (; f >= 0 && f < 8 && r >= 0 && r < 8; f += steps[d][0], r += steps[d][1]) {
            result |= bit(make_square(f, r));
            if (occupancy & bit(make_square(f, r))) break;
        }
    }
    return result;
}

uint64_t xorshift(uint64_t& state) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

class Bitboard : public ::testing::Test {
protected:
    static void SetUpTestSuite() { init_engine_tables(); }
};

TEST_F(Bitboard, PopcountMatchesBuiltinIncludingExtremes) {
    EXPECT_EQ(popcount(0), 0);
    EXPECT_EQ(popcount(~bitboard(0)), 64);
    EXPECT_EQ(popcount(bit(63)), 1);
    uint64_t state = 88172645463325252ull;
    for (int i = 0; i < 10000; ++i) {
        bitboard b = xorshift(state) & xorshift(state);
        ASSERT_EQ(popcount(b), __builtin_popcountll(b)) << std::hex << b;
    }
}

TEST_F(Bitboard, BitScansFindLowestAndHighest) {
    for (int s = 0; s < 64; ++s) {
        EXPECT_EQ(bitscan(bit(s)), s);
        EXPECT_EQ(bitscan_reverse(bit(s)), s);
    }
    EXPECT_EQ(bitscan(squares({5, 40, 63})), 5);
    EXPECT_EQ(bitscan_reverse(squares({0, 5, 40})), 40);
}

TEST_F(Bitboard, LeaperTablesHaveKnownEntriesAndTotals) {
    EXPECT_EQ(pawn_attacks[white][sq("a2")], bit(sq("b3")));
    EXPECT_EQ(pawn_attacks[black][sq("h7")], bit(sq("g6")));
    EXPECT_EQ(pawn_attacks[white][sq("e4")], squares({sq("d5"), sq("f5")}));
    EXPECT_EQ(pawn_attacks[white][sq("h8")], 0u);
    EXPECT_EQ(pawn_attacks[black][sq("a1")], 0u);
    EXPECT_EQ(knight_attacks[sq("a1")], squares({sq("b3"), sq("c2")}));
    EXPECT_EQ(king_attacks[sq("h8")], squares({sq("g8"), sq("g7"), sq("h7")}));
    int knights = 0, kings = 0, white_pawns = 0;
    for (int s = 0; s < 64; ++s) {
        knights += popcount(knight_attacks[s]);
        kings += popcount(king_attacks[s]);
        white_pawns += popcount(pawn_attacks[white][s]);
    }
    EXPECT_EQ(knights, 336);
    EXPECT_EQ(kings, 420);
    EXPECT_EQ(white_pawns, 7 * 14);
}

TEST_F(Bitboard, RaysRunToTheEdgeAndSentinelSquaresHaveEmptyRays) {
    EXPECT_EQ(rays[north][sq("a1")], 0x0101010101010100ull);
    EXPECT_EQ(rays[south_west][sq("d4")], squares({sq("c3"), sq("b2"), sq("a1")}));
    EXPECT_EQ(rays[east][sq("h4")], 0u);
    for (int d = 0; d < 4; ++d) EXPECT_EQ(rays[d][63], 0u) << d;
    for (int d = 4; d < 8; ++d) EXPECT_EQ(rays[d][0], 0u) << d;
    // The ray rule returns nothing beyond the corners in their outward directions.
    EXPECT_EQ(ray_attacks(sq("h8"), north, 0), 0u);
    EXPECT_EQ(ray_attacks(sq("h8"), east, ~bitboard(0)), 0u);
    EXPECT_EQ(ray_attacks(sq("a1"), south, 0), 0u);
    EXPECT_EQ(ray_attacks(sq("a1"), west, ~bitboard(0)), 0u);
    // Up to and including the nearest blocker, in both scan orders.
    EXPECT_EQ(ray_attacks(sq("d4"), north, bit(sq("d6")) | bit(sq("d7"))), squares({sq("d5"), sq("d6")}));
    EXPECT_EQ(ray_attacks(sq("d4"), south_west, bit(sq("b2")) | bit(sq("a1"))),
              squares({sq("c3"), sq("b2")}));
    EXPECT_EQ(ray_attacks(sq("d4"), west, 0), squares({sq("c4"), sq("b4"), sq("a4")}));
}

TEST_F(Bitboard, MagicDataHasFixedSizesAndOffsets) {
    EXPECT_EQ(rook_magic[0], 0x8080008040002010ull);
    EXPECT_EQ(bishop_magic[0], 0x8040020084009082ull);
    EXPECT_EQ(rook_mask[sq("a1")], (0x000101010101017eull));
    int rook_total = 0, bishop_total = 0;
    for (int s = 0; s < 64; ++s) {
        EXPECT_EQ(rook_offset[s], uint32_t(rook_total));
        EXPECT_EQ(bishop_offset[s], uint32_t(bishop_total));
        rook_total += 1 << rook_bits[s];
        bishop_total += 1 << bishop_bits[s];
        bool corner = s == 0 || s == 7 || s == 56 || s == 63;
        bool edge = file_of(s) == 0 || file_of(s) == 7 || rank_of(s) == 0 || rank_of(s) == 7;
        EXPECT_EQ(rook_bits[s], corner ? 12 : edge ? 11 : 10) << s;
        EXPECT_EQ(popcount(rook_mask[s]), rook_bits[s]);
        EXPECT_EQ(popcount(bishop_mask[s]), bishop_bits[s]);
    }
    EXPECT_EQ(rook_total, 102400);
    EXPECT_EQ(bishop_total, 5248);
    const char* bishop_bit_rows[8] = {"65555556", "55555555", "55777755", "55799755",
                                      "55799755", "55777755", "55555555", "65555556"};
    for (int s = 0; s < 64; ++s)
        EXPECT_EQ(bishop_bits[s], bishop_bit_rows[rank_of(s)][file_of(s)] - '0') << s;
}

TEST_F(Bitboard, SliderLookupsOfTheKnownCases) {
    EXPECT_EQ(rook_attacks(sq("a1"), 0), 0x01010101010101feull);
    EXPECT_EQ(popcount(bishop_attacks(sq("d4"), 0)), 13);
    bitboard blockers = squares({sq("a4"), sq("c1"), sq("h8")});
    EXPECT_EQ(rook_attacks(sq("a1"), blockers), squares({sq("a2"), sq("a3"), sq("a4"), sq("b1"), sq("c1")}));
    // Edge squares are outside the masks: occupying them changes nothing.
    EXPECT_EQ(rook_attacks(sq("a1"), squares({sq("a8"), sq("h1")})), rook_attacks(sq("a1"), 0));
    EXPECT_EQ(bishop_attacks(sq("c1"), bit(sq("h6"))), bishop_attacks(sq("c1"), 0));
    EXPECT_EQ(queen_attacks(sq("d4"), 0), rook_attacks(sq("d4"), 0) | bishop_attacks(sq("d4"), 0));
}

TEST_F(Bitboard, SliderLookupsMatchWalkedAttacksOnRandomBoards) {
    uint64_t state = 0x2545f4914f6cdd1dull;
    for (int s = 0; s < 64; ++s) {
        for (int i = 0; i < 3000; ++i) {
            // Mix dense and sparse boards; the slider's own square may be set.
            bitboard occupancy = xorshift(state);
            if (i % 3 == 1) occupancy &= xorshift(state);
            if (i % 3 == 2) occupancy &= xorshift(state) & xorshift(state);
            ASSERT_EQ(rook_attacks(s, occupancy), walked_attacks(s, occupancy, true))
                << s << " " << occupancy;
            ASSERT_EQ(bishop_attacks(s, occupancy), walked_attacks(s, occupancy, false))
                << s << " " << occupancy;
        }
    }
}

TEST_F(Bitboard, EverySubsetOfEveryMaskLooksUpCorrectly) {
    for (int s = 0; s < 64; ++s) {
        // Carry-Rippler enumeration of all subsets of the mask.
        bitboard o = 0;
        do {
            ASSERT_EQ(rook_attacks(s, o), walked_attacks(s, o, true)) << s;
            o = (o - rook_mask[s]) & rook_mask[s];
        } while (o);
        do {
            ASSERT_EQ(bishop_attacks(s, o), walked_attacks(s, o, false)) << s;
            o = (o - bishop_mask[s]) & bishop_mask[s];
        } while (o);
    }
}

}  // namespace
