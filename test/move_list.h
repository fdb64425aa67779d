// Test and benchmark helper (without GoogleTest): the legal moves of a position as a list.
#pragma once

#include <vector>

#include "movegen/legal_moves.h"

// Every legal move of side in p, in generation order.
inline std::vector<move> legal_moves(position const& p, color side) {
    check_map map;
    build_check_map(map, p, side);
    std::vector<move_info> list(max_legal_moves);
    move_info* end = list.data();
    generate_legal_moves(p, side, end, map);
    std::vector<move> moves;
    for (move_info const* i = list.data(); i != end; ++i) moves.push_back(i->mv);
    return moves;
}
