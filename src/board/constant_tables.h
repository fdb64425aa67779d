// Attack and mask tables that follow from the board geometry, built at compile time.
#pragma once

#include <cstdint>

#include "board/types.h"

// Every table that depends only on the board geometry. Built by
// make_constant_tables during compilation, so it is ready before any code
// runs (no start-up order to respect).
struct constant_tables {
    uint8_t byte_bit_count[256];  // set bits of every byte value
    bitboard pawn_attacks[2][64];
    bitboard knight_attacks[64];
    bitboard king_attacks[64];
    bitboard rays[8][64];           // [direction][square], start square excluded
    bitboard rook_mask[64];         // straight rays without their edge squares
    bitboard bishop_mask[64];       // diagonal rays without their edge squares
    uint8_t rook_bits[64];          // squares in rook_mask
    uint8_t bishop_bits[64];        // squares in bishop_mask
    bitboard orthogonal_lines[64];  // the rank and file through a square, the square excluded
    bitboard diagonal_lines[64];    // both diagonals through a square, the square excluded
    bitboard between[64][64];       // squares strictly between two squares of one line, else empty
};

namespace constant_tables_detail {

// File and rank steps of the eight directions, in `direction` order.
constexpr int direction_file_step[8] = {0, 1, 1, -1, 0, -1, -1, 1};
constexpr int direction_rank_step[8] = {1, 1, 0, 1, -1, -1, 0, -1};

constexpr bool on_board(int file, int rank) { return file >= 0 && file < 8 && rank >= 0 && rank < 8; }

// The square at (file + df, rank + dr) as a set, empty when off the board.
constexpr bitboard step_set(int sq, int df, int dr) {
    int f = file_of(sq) + df;
    int r = rank_of(sq) + dr;
    return on_board(f, r) ? bit(make_square(f, r)) : 0;
}

// Walks from sq in direction d; with_edge false leaves out the last square.
constexpr bitboard walk(int sq, int d, bool with_edge) {
    bitboard result = 0;
    int f = file_of(sq) + direction_file_step[d];
    int r = rank_of(sq) + direction_rank_step[d];
    while (on_board(f, r)) {
        int nf = f + direction_file_step[d];
        int nr = r + direction_rank_step[d];
        if (with_edge || on_board(nf, nr)) result |= bit(make_square(f, r));
        f = nf;
        r = nr;
    }
    return result;
}

constexpr int count_bits(bitboard b) {
    int n = 0;
    for (; b; b &= b - 1) ++n;
    return n;
}

constexpr constant_tables make_constant_tables() {
    constant_tables t{};
    for (int v = 0; v < 256; ++v) t.byte_bit_count[v] = uint8_t(count_bits(bitboard(v)));
    for (int sq = 0; sq < 64; ++sq) {
        t.pawn_attacks[white][sq] = step_set(sq, -1, 1) | step_set(sq, 1, 1);
        t.pawn_attacks[black][sq] = step_set(sq, -1, -1) | step_set(sq, 1, -1);
        t.knight_attacks[sq] = step_set(sq, 1, 2) | step_set(sq, 2, 1) | step_set(sq, 2, -1) |
                               step_set(sq, 1, -2) | step_set(sq, -1, -2) | step_set(sq, -2, -1) |
                               step_set(sq, -2, 1) | step_set(sq, -1, 2);
        t.king_attacks[sq] = 0;
        for (int d = 0; d < 8; ++d) {
            t.king_attacks[sq] |= step_set(sq, direction_file_step[d], direction_rank_step[d]);
            t.rays[d][sq] = walk(sq, d, true);
        }
        t.rook_mask[sq] =
            walk(sq, north, false) | walk(sq, east, false) | walk(sq, south, false) | walk(sq, west, false);
        t.bishop_mask[sq] = walk(sq, north_east, false) | walk(sq, north_west, false) |
                            walk(sq, south_east, false) | walk(sq, south_west, false);
        t.rook_bits[sq] = uint8_t(count_bits(t.rook_mask[sq]));
        t.bishop_bits[sq] = uint8_t(count_bits(t.bishop_mask[sq]));
    }
    for (int sq = 0; sq < 64; ++sq) {
        t.orthogonal_lines[sq] = t.rays[north][sq] | t.rays[east][sq] | t.rays[south][sq] | t.rays[west][sq];
        t.diagonal_lines[sq] =
            t.rays[north_east][sq] | t.rays[north_west][sq] | t.rays[south_east][sq] | t.rays[south_west][sq];
        // Along each ray, the squares short of `to` are the ray less to's own ray and to itself.
        for (int d = 0; d < 8; ++d)
            for (bitboard b = t.rays[d][sq]; b; b &= b - 1) {
                int const to = __builtin_ctzll(b);
                t.between[sq][to] = t.rays[d][sq] & ~t.rays[d][to] & ~bit(to);
            }
    }
    return t;
}

}  // namespace constant_tables_detail

inline constexpr constant_tables board_tables = constant_tables_detail::make_constant_tables();
