// Perft: move-generation counts from the start position against the published figures.
#pragma once

#include <cstdint>

#include "board/move.h"
#include "board/position.h"

// Counts the leaves from the start position for depths 1 up to max_depth
// (at most 8); returns true when every count matches.
bool perft(int max_depth);
// Adds the number of leaves `depth` (>= 1) plies below p, colour c to move,
// to counter. Each ply appends its moves to the buffer behind its parent's,
// so the buffer needs room for depth * max_legal_moves entries.
void perft_count(move_info* buffer, int depth, position const& p, color c, uint64_t& counter);
