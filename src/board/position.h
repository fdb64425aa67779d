// The position record, the check map, copy-make move application.
#pragma once

#include <cstdint>

#include "board/move.h"
#include "board/types.h"
#include "eval/score.h"

// Bits of position::castle.
constexpr int16_t castle_kingside = 1;
constexpr int16_t castle_queenside = 2;
constexpr int16_t castled = 4;

// Queen-side rook squares (a1, a8), then king-side ones (h1, h8): [side][colour].
constexpr square castle_rook_squares[2][2] = {{0, 56}, {7, 63}};
// The king's square before castling: e1 for white, e8 for black.
constexpr int king_home_square(color c) { return c == white ? 4 : 60; }

// A position without the side to move; plain and copied by value at every
// node (positions are never undone). material and base_eval are kept
// incrementally by apply_move; base_eval is from white's view.
struct position {
    int16_t castle[2];
    uint8_t can_en_passant;    // square passed over by the last double step, 0 if none
    uint64_t pawn_hash;        // XOR of zobrist::pawn_structure over all pawns
    score material[2];         // material of each colour, kings excluded
    score base_eval;           // material and piece-square value, white's view
    bitboard bitboards[2][8];  // [colour][bb_type / pieces]
};

// Byte values of a check map. A square on the line of an attacker holds the
// attacker's mark, its square with the top bit set; the check byte holds 0,
// the checker's mark, or double_check_mark, the only value with
// double_check_bit set.
constexpr uint8_t attacker_mark(int attacker_square) { return uint8_t(attacker_square | 0x80); }
constexpr uint8_t double_check_mark = 0xC0;
constexpr uint8_t double_check_bit = 0x40;

// Pin and check rays of one side's king: 64 square bytes, each 0 or an
// attacker's mark, and the check byte after them.
struct check_map {
    static constexpr int check_byte = 64;
    uint8_t data[check_byte + 1];
    uint8_t& operator[](int i) { return data[i]; }
    uint8_t operator[](int i) const { return data[i]; }
    // 0, the checker's mark, or double_check_mark.
    uint8_t check() const { return data[check_byte]; }
    bool in_check() const { return check() != 0; }
    bool double_check() const { return (check() & double_check_bit) != 0; }
};

// Sets up the standard starting position (white to move is the caller's).
void init_board(position& p);
// Recomputes all_pieces and pawn_control of both colours from the piece sets.
void init_bitboards(position& p);
// Recomputes material, base_eval and pawn_hash from the bitboards.
void init_derived_values(position& p);
// The colour's piece type on a square, none if it has no piece there.
pieces get_piece_on_square(position const& p, color c, int sq);
// Applies a legal move of colour c; the caller flips the side to move.
void apply_move(position& p, move const& m, color c);
// Builds the pin/check map of colour c's king.
void build_check_map(check_map& map, position const& p, color c);
