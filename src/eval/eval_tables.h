// Constant square tables of the positional evaluation, built at compile time.
#pragma once

#include <array>
#include <cstdint>

#include "board/types.h"
#include "eval/pawn_structure.h"

namespace eval_tables {

using square_table = std::array<bitboard, 64>;

// The squares next to s (at most eight).
constexpr bitboard neighbours(int s) {
    bitboard b = 0;
    for (int df = -1; df <= 1; ++df)
        for (int dr = -1; dr <= 1; ++dr) {
            int f = file_of(s) + df, r = rank_of(s) + dr;
            if ((df || dr) && f >= 0 && f < 8 && r >= 0 && r < 8) b |= bit(make_square(f, r));
        }
    return b;
}

// A colour's king zone: the king's neighbours plus the same squares moved one
// rank towards the enemy (up for white, down for black).
constexpr std::array<square_table, 2> make_king_zone() {
    std::array<square_table, 2> t{};
    for (int s = 0; s < 64; ++s) {
        bitboard n = neighbours(s);
        t[white][s] = n | (n << 8);
        t[black][s] = n | (n >> 8);
    }
    return t;
}

constexpr std::array<std::array<int8_t, 64>, 64> make_king_proximity() {
    std::array<std::array<int8_t, 64>, 64> t{};
    for (int a = 0; a < 64; ++a)
        for (int b = 0; b < 64; ++b) t[a][b] = int8_t(7 - pawn_tables::king_distance(a, b));
    return t;
}

}  // namespace eval_tables

inline constexpr std::array<eval_tables::square_table, 2> king_zone = eval_tables::make_king_zone();
inline constexpr std::array<std::array<int8_t, 64>, 64> king_proximity = eval_tables::make_king_proximity();
// King exposure by the king's rank index seen from its own side.
inline constexpr int16_t king_exposure[8] = {0, 1, 4, 10, 12, 12, 12, 12};
// Centre area of each colour: files c..f on ranks 2..4 (white) and 5..7 (black).
inline constexpr bitboard centre_area[2] = {pawn_tables::block(2, 5, 1, 3), pawn_tables::block(2, 5, 4, 6)};
