// The move record and the move_info list entry.
#pragma once

#include <cstdint>

#include "board/types.h"

// Bits of move::flags. Bits 3..5 hold the promotion piece type.
namespace move_flags {
constexpr uint8_t enpassant = 1;
constexpr uint8_t castle = 2;
constexpr uint8_t pawn_double_move = 4;
constexpr uint8_t promotion_mask = 0x38;
}  // namespace move_flags

// Flag value of a promotion to piece type p (knight 0x10 .. queen 0x28).
constexpr uint8_t promotion_flag(int p) { return uint8_t(p << 3); }

// A move. piece == none is the empty move; buffers are cleared to all-zero
// moves. For castling piece is king, source e1/e8 and target g/c of the same
// rank. For en passant captured_piece is pawn.
struct move {
    uint8_t flags = 0;
    int32_t piece = none;
    uint8_t source = 0;
    uint8_t target = 0;
    int32_t captured_piece = none;
};

constexpr bool operator==(move const& a, move const& b) {
    return a.flags == b.flags && a.piece == b.piece && a.source == b.source && a.target == b.target &&
           a.captured_piece == b.captured_piece;
}
constexpr bool operator!=(move const& a, move const& b) { return !(a == b); }

// Promotion piece type of a move, none when it does not promote.
constexpr int promotion_piece(move const& m) { return (m.flags >> 3) & 7; }
constexpr bool is_capture(move const& m) { return m.captured_piece != none; }

// Square of the pawn an en-passant capture from source to target removes:
// the target's file on the source's rank.
constexpr int en_passant_victim(int source, int target) {
    return make_square(file_of(target), rank_of(source));
}

// Square a pawn's double step passes over: halfway between source and target.
constexpr int passed_over_square(move const& m) { return (m.source + m.target) >> 1; }

// Square of the piece m captures: behind the target for en passant.
constexpr int captured_square(move const& m) {
    return (m.flags & move_flags::enpassant) ? en_passant_victim(m.source, m.target) : m.target;
}

// The rook's squares of a castling move, on the king's rank: h to f when the
// king lands on the g file, a to d when it lands on the c file.
struct castling_rook_squares {
    int from;
    int to;
};
constexpr castling_rook_squares castling_rook(move const& m) {
    int const rank = rank_of(m.target);
    bool const king_side = file_of(m.target) == 6;
    return {make_square(king_side ? 7 : 0, rank), make_square(king_side ? 5 : 3, rank)};
}

// One entry of a move list: the move and its sort value.
struct move_info {
    move mv;
    int32_t sort_value = 0;
};

// Upper bound on the legal moves of any position the FEN reader accepts.
// One side has at most 63 pieces besides the enemy king; each non-king piece
// has at most 27 moves (a queen's reach; a pawn has at most 3 targets x 4
// promotions = 12), and the king 8 plus 2 castlings: 62 * 27 + 10 = 1684.
// Every list that collects a whole position is this large.
constexpr int max_legal_moves = 1684;
