// Basic chess types: squares, bitboards, colours, piece types, ray directions.
#pragma once

#include <cstdint>

// A square 0..63: a1 = 0, h1 = 7, a8 = 56, h8 = 63.
using square = uint8_t;
// A set of squares; bit n stands for square n.
using bitboard = uint64_t;

enum color : int32_t { white = 0, black = 1 };

// The other colour.
constexpr color opponent(color c) { return color(1 - c); }

enum pieces : int32_t { none = 0, pawn = 1, knight = 2, bishop = 3, rook = 4, queen = 5, king = 6 };

// Index of the per-colour bitboards of a position: all pieces, then one per
// piece type (indexed by `pieces`), then the squares the colour's pawns attack.
enum bb_type : int32_t { all_pieces = 0, pawn_control = 7 };

// Ray directions. The first four scan for their nearest blocker from the
// lowest set bit, the last four from the highest set bit.
enum direction : int32_t {
    north = 0,
    north_east = 1,
    east = 2,
    north_west = 3,
    south = 4,
    south_west = 5,
    west = 6,
    south_east = 7
};

constexpr int file_of(int sq) { return sq & 7; }
constexpr int rank_of(int sq) { return sq >> 3; }
constexpr int make_square(int file, int rank) { return rank * 8 + file; }
constexpr bitboard bit(int sq) { return bitboard(1) << sq; }
// The squares of a file (0 = a .. 7 = h) and of a rank (0 = rank 1 .. 7 = rank 8).
constexpr bitboard file_mask(int file) { return bitboard(0x0101010101010101) << file; }
constexpr bitboard rank_mask(int rank) { return bitboard(0xff) << (8 * rank); }
