// A move chosen without a search, for a reply that cannot wait for one.
#pragma once

#include <vector>

#include "board/move.h"
#include "board/position.h"
#include "search/transposition_table.h"

// A legal move of side in p: the transposition table's move for the
// position when it is legal (a search of this position has run before),
// otherwise the move after which the opponent's static evaluation is
// lowest. With allowed not empty only those moves count. The empty move
// (piece none) when no move qualifies.
move quick_move(transposition_table const& table, position const& p, color side,
                std::vector<move> const& allowed);
