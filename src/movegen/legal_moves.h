// Strictly legal move generation by check maps.
#pragma once

#include "board/move.h"
#include "board/position.h"

// Appends every legal move of `side` at cursor and advances it. Fixed order:
// king moves, castling (queen side first), pawns, queens, rooks, bishops,
// knights; lowest source then lowest target first. Sort values are not written.
// A list that collects a whole position needs room for max_legal_moves entries.
void generate_legal_moves(position const& p, color side, move_info*& cursor, check_map const& map);
// Appends every legal capture with its capture sort value.
void generate_captures(position const& p, color side, move_info*& cursor, check_map const& map);
// Appends every legal non-capture (non-capturing promotions included).
void generate_non_captures(position const& p, color side, move_info*& cursor, check_map const& map);
// True if `side` has a legal non-capture. The records from scratch on are
// work space (room for max_legal_moves); generation stops at the first kind
// of piece that has such a move.
bool has_legal_non_capture(position const& p, color side, move_info* scratch, check_map const& map);
// True if an enemy pawn, knight, bishop, rook or queen attacks sq, with the
// vacated square treated as empty. The enemy king is not considered.
bool is_square_attacked(position const& p, color side, int sq, int vacated);
// True if the legal move m of `side` checks the opponent's king, directly
// or by uncovering a slider. Exact for every move: castling and en passant
// are played out on a copy.
bool gives_check(position const& p, color side, move const& m);
// True if a move that was legal in some position with this side to move is
// legal in this one (hash moves, killers).
bool validate_move(position const& p, color side, move const& m, check_map const& map);

// Every legal move of a position in generation order, in a list that holds
// any position's moves; for callers that want the whole list at once.
struct legal_move_list {
    move_info moves[max_legal_moves];
    move_info* last = moves;

    legal_move_list(position const& p, color side) {
        check_map map;
        build_check_map(map, p, side);
        generate_legal_moves(p, side, last, map);
    }
    legal_move_list(legal_move_list const&) = delete;
    legal_move_list& operator=(legal_move_list const&) = delete;

    move_info const* begin() const { return moves; }
    move_info const* end() const { return last; }
    int size() const { return int(last - moves); }
};
