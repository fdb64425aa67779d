// Basic chess types: squares, bitboards, colours, piece types, ray directions; search limits and scores.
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

// The deepest iteration of a search, and the most quiescence plies below a
// full-width leaf: every depth a front end, the command line or the book
// takes is held to these.
constexpr int max_search_depth = 40;
constexpr int max_quiescence_depth = 40;

// Scores, in centipawns from the side to move's view. mate_score is mate now
// and also the widest window bound (and -mate_score the result of an aborted
// search); a mate found at ply p scores mate_score - p for the side that
// mates, p - mate_score for the side mated. Beyond +-mate_threshold a score
// is a mate; evaluations stay far inside it (a few thousand centipawns).
constexpr int mate_score = 31000;
constexpr int mate_threshold = 30000;
// An evaluation that was not computed: above every real one.
constexpr int no_evaluation = 31000;

// The score of mating at ply `ply`, and of being mated there.
constexpr int mate_in(int ply) { return mate_score - ply; }
constexpr int mated_in(int ply) { return ply - mate_score; }
// The score of mating in n moves (the mating move at ply 2n - 1).
constexpr int mate_in_moves(int n) { return mate_in(2 * n - 1); }
// Whether a score is a mate for the side it belongs to.
constexpr bool is_mate_win(int s) { return s > mate_threshold; }
// Whether a score is a mate in either direction.
constexpr bool is_mate(int s) { return s > mate_threshold || s < -mate_threshold; }
// The moves to mate of a mate score: n for the side that mates in n moves,
// -n for the side mated in n (mated at ply 2n); division truncates toward zero.
constexpr int moves_to_mate(int s) { return s > 0 ? (mate_score + 1 - s) / 2 : -(mate_score + s) / 2; }

static_assert(moves_to_mate(mate_in_moves(3)) == 3 && moves_to_mate(mated_in(6)) == -3);
