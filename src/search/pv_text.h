// Principal variations as text, shared by the UCI and xboard front ends.
#pragma once

#include <string>
#include <vector>

#include "board/position.h"
#include "search/pv_node.h"
#include "search/transposition_table.h"

// The moves of a variation from its first node up to the first empty move,
// each followed by one blank: coordinate form ("e2e4 ") when uci is true,
// otherwise the fixed-width long form (" e2-e4   ").
std::string pv_to_string(pv_node const& variation, bool uci);

// The moves of a variation from the root (side to move), as far as each is
// legal in turn, then carried on with the moves the transposition table
// (table) holds for the positions that follow, where the search cut the variation
// short (a table hit ends it). The line stops at a position that repeats
// one before it in the line, at a move that is not legal, and at `length`
// moves, or the variation's own length if that is longer.
std::vector<move> completed_variation(transposition_table const& table, position const& root, color side,
                                      pv_node const& variation, int length);

// The moves as pv_to_string writes a variation: coordinate form when uci is
// true, otherwise the fixed-width long form, each followed by one blank.
std::string moves_to_string(std::vector<move> const& moves, bool uci = true);
