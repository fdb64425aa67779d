// Bit counting, bit scans and the attack tables of every piece kind.
#pragma once

#include <cstdint>

#include "board/config.h"
#include "board/constant_tables.h"
#include "board/types.h"

// The geometric tables, constant from program load (see constant_tables.h).
inline constexpr const uint8_t (&byte_bit_count)[256] = board_tables.byte_bit_count;
inline constexpr const bitboard (&pawn_attacks)[2][64] = board_tables.pawn_attacks;
inline constexpr const bitboard (&knight_attacks)[64] = board_tables.knight_attacks;
inline constexpr const bitboard (&king_attacks)[64] = board_tables.king_attacks;
inline constexpr const bitboard (&rays)[8][64] = board_tables.rays;
inline constexpr const bitboard (&orthogonal_lines)[64] = board_tables.orthogonal_lines;
inline constexpr const bitboard (&diagonal_lines)[64] = board_tables.diagonal_lines;
inline constexpr const bitboard (&between)[64][64] = board_tables.between;

// Number of set bits.
inline int popcount(bitboard b) {
    if constexpr (use_popcount_instruction) {
        return __builtin_popcountll(b);
    } else {
        return byte_bit_count[b & 0xff] + byte_bit_count[(b >> 8) & 0xff] + byte_bit_count[(b >> 16) & 0xff] +
               byte_bit_count[(b >> 24) & 0xff] + byte_bit_count[(b >> 32) & 0xff] +
               byte_bit_count[(b >> 40) & 0xff] + byte_bit_count[(b >> 48) & 0xff] + byte_bit_count[b >> 56];
    }
}

// Lowest set square of a non-empty set.
inline square bitscan(bitboard b) { return square(__builtin_ctzll(b)); }
// Highest set square of a non-empty set.
inline square bitscan_reverse(bitboard b) { return square(63 ^ __builtin_clzll(b)); }

// Magic bitboard data. For square s the slider's attacks are
// attack_table[offset[s] + (((occupancy & mask[s]) * magic[s]) >> (64 - bits[s]))].
inline constexpr const bitboard (&rook_mask)[64] = board_tables.rook_mask;
inline constexpr const bitboard (&bishop_mask)[64] = board_tables.bishop_mask;
inline constexpr const uint8_t (&rook_bits)[64] = board_tables.rook_bits;
inline constexpr const uint8_t (&bishop_bits)[64] = board_tables.bishop_bits;
extern const uint64_t rook_magic[64];
extern const uint64_t bishop_magic[64];
extern uint32_t rook_offset[64];  // running sums of 2^bits, set by init_magic_tables
extern uint32_t bishop_offset[64];
constexpr int rook_attack_table_size = 102400;
constexpr int bishop_attack_table_size = 5248;
extern bitboard* rook_attack_table;  // allocated once by init_magic_tables, never freed
extern bitboard* bishop_attack_table;

// The same data packed per square for the lookups: one entry read, then one
// mask, multiply, shift and table load.
struct magic_entry {
    bitboard mask;
    uint64_t magic;
    const bitboard* table;  // attack_table + offset[s]
    uint8_t shift;          // 64 - bits[s]
};

extern magic_entry rook_magics[64];
extern magic_entry bishop_magics[64];

// Squares a rook on s attacks with the given occupancy (blockers included).
inline bitboard rook_attacks(int s, bitboard occupancy) {
    magic_entry const& e = rook_magics[s];
    return e.table[((occupancy & e.mask) * e.magic) >> e.shift];
}

// Squares a bishop on s attacks with the given occupancy (blockers included).
inline bitboard bishop_attacks(int s, bitboard occupancy) {
    magic_entry const& e = bishop_magics[s];
    return e.table[((occupancy & e.mask) * e.magic) >> e.shift];
}

inline bitboard queen_attacks(int s, bitboard occupancy) {
    return rook_attacks(s, occupancy) | bishop_attacks(s, occupancy);
}

// Attacked squares of square s in direction d with blockers b: the ray up to
// and including the nearest blocker. The sentinel bit (h8 for upward scans,
// a1 for downward ones) has an empty ray in that direction, so with no
// blocker the whole ray comes back.
inline bitboard ray_attacks(int s, int d, bitboard b) {
    bitboard r = rays[d][s];
    int blocker = d < 4 ? bitscan((r & b) | bit(63)) : bitscan_reverse((r & b) | bit(0));
    return r ^ rays[d][blocker];
}

// Builds the rook and bishop attack tables; called once at start-up (later
// calls do nothing).
void init_magic_tables();
