// Pawn-structure masks and the pawn terms of the evaluation (structure, shield, passed-pawn races).
#pragma once

#include <array>
#include <cstdint>

#include "board/position.h"
#include "board/types.h"
#include "eval/eval_info.h"
#include "eval/score.h"

namespace pawn_tables {

// Squares of files f-1 .. f+1 (those on the board) at rank indices lo .. hi.
constexpr bitboard block(int f_lo, int f_hi, int r_lo, int r_hi) {
    bitboard b = 0;
    for (int r = r_lo; r <= r_hi; ++r)
        for (int f = f_lo; f <= f_hi; ++f)
            if (r >= 0 && r < 8 && f >= 0 && f < 8) b |= bit(make_square(f, r));
    return b;
}

constexpr int king_distance(int a, int b) {
    int df = file_of(a) - file_of(b), dr = rank_of(a) - rank_of(b);
    df = df < 0 ? -df : df;
    dr = dr < 0 ? -dr : dr;
    return df > dr ? df : dr;
}

using colour_table = std::array<std::array<bitboard, 64>, 2>;
using square_table = std::array<bitboard, 64>;

// The squares behind s on its file back to the colour's second rank; empty
// for a white square on rank 8 and a black square on rank 1.
constexpr colour_table make_rear_span() {
    colour_table t{};
    for (int s = 0; s < 64; ++s) {
        int f = file_of(s), r = rank_of(s);
        if (r != 7) t[white][s] = block(f, f, 1, r - 1);
        if (r != 0) t[black][s] = block(f, f, r + 1, 6);
    }
    return t;
}

// Squares in front of s on its own and the neighbouring files, up to the seventh rank.
constexpr colour_table make_passed_pawn_mask() {
    colour_table t{};
    for (int s = 0; s < 64; ++s) {
        int f = file_of(s), r = rank_of(s);
        t[white][s] = block(f - 1, f + 1, r + 1, 6);
        t[black][s] = block(f - 1, f + 1, 1, r - 1);
    }
    return t;
}

// Neighbouring files at the rank of s and the ranks just above and below.
constexpr square_table make_connected_mask() {
    square_table t{};
    for (int s = 0; s < 64; ++s) {
        int f = file_of(s), r = rank_of(s);
        t[s] = block(f - 1, f + 1, r - 1, r + 1) & ~file_mask(f);
    }
    return t;
}

constexpr square_table make_adjacent_files() {
    square_table t{};
    for (int s = 0; s < 64; ++s) {
        int f = file_of(s);
        t[s] = (f > 0 ? file_mask(f - 1) : 0) | (f < 7 ? file_mask(f + 1) : 0);
    }
    return t;
}

// Neighbouring files from the rank of s back to the own second rank: the pawns
// that can support a candidate passed pawn on s.
constexpr colour_table make_supporter_mask() {
    colour_table t{};
    square_table adjacent = make_adjacent_files();
    for (int s = 0; s < 64; ++s) {
        int r = rank_of(s);
        t[white][s] = adjacent[s] & block(0, 7, 1, r);
        t[black][s] = adjacent[s] & block(0, 7, r, 6);
    }
    return t;
}

// The king's and the neighbouring files on the second and third rank, for a
// king on files a-c or f-h standing on its first or second rank.
constexpr colour_table make_pawn_shield_mask() {
    colour_table t{};
    for (int s = 0; s < 64; ++s) {
        int f = file_of(s), r = rank_of(s);
        if (f == 3 || f == 4) continue;
        if (r <= 1) t[white][s] = block(f - 1, f + 1, 1, 2);
        if (r >= 6) t[black][s] = block(f - 1, f + 1, 5, 6);
    }
    return t;
}

// True if a defending king on k stops a pawn of colour c on s; pawn_to_move
// tells whether the pawn's side moves first.
constexpr bool king_stops_pawn(int c, int s, int k, bool pawn_to_move) {
    int r = rank_of(s);
    int relative = c == white ? r : 7 - r;
    int n = relative == 1 ? 5 : 7 - relative;
    int promotion = make_square(file_of(s), c == white ? 7 : 0);
    if (pawn_to_move) return king_distance(k, promotion) <= n;
    for (int d_file = -1; d_file <= 1; ++d_file)
        for (int d_rank = -1; d_rank <= 1; ++d_rank) {
            if (d_file == 0 && d_rank == 0) continue;
            int f = file_of(k) + d_file, kr = rank_of(k) + d_rank;
            if (f < 0 || f > 7 || kr < 0 || kr > 7) continue;
            int next = make_square(f, kr);
            if (next == s || king_distance(next, promotion) <= n) return true;
        }
    return false;
}

// [stm + 2 * (1 - c)][defending king square]: the squares on which a passed
// pawn of colour c is stopped by that king.
constexpr std::array<square_table, 4> make_king_square_table() {
    std::array<square_table, 4> t{};
    for (int index = 0; index < 4; ++index) {
        int stm = index & 1;
        int c = index < 2 ? black : white;
        for (int k = 0; k < 64; ++k)
            for (int s = 0; s < 64; ++s)
                if (king_stops_pawn(c, s, k, stm == c)) t[index][k] |= bit(s);
    }
    return t;
}

}  // namespace pawn_tables

inline constexpr pawn_tables::colour_table rear_span = pawn_tables::make_rear_span();
inline constexpr pawn_tables::colour_table passed_pawn_mask = pawn_tables::make_passed_pawn_mask();
inline constexpr pawn_tables::square_table connected_mask = pawn_tables::make_connected_mask();
inline constexpr pawn_tables::square_table adjacent_files = pawn_tables::make_adjacent_files();
inline constexpr pawn_tables::colour_table supporter_mask = pawn_tables::make_supporter_mask();
inline constexpr pawn_tables::colour_table pawn_shield_mask = pawn_tables::make_pawn_shield_mask();
inline constexpr std::array<pawn_tables::square_table, 4> king_square_table =
    pawn_tables::make_king_square_table();
// Bonus weight of a passed pawn by its rank index seen from its own side.
inline constexpr int16_t passer_rank_weight[8] = {0, 1, 1, 1, 2, 3, 6, 0};

// Pawn-structure scores of both colours and the passed pawns of both, from the
// pawn sets alone (the value the pawn hash table caches).
void compute_pawn_structure(bitboard white_pawns, bitboard black_pawns, score (&scores)[2], bitboard& passed);

// Pawn shield score of both colours; needs info.king_square.
void evaluate_pawn_shield(position const& p, eval_info& info);

// Rule-of-the-square and free-path bonuses of both colours' passed pawns,
// and their values by rank and king distances; needs the complete attack
// maps and passed pawns of info.
void evaluate_passed_pawn_races(position const& p, color side_to_move, eval_info& info);
