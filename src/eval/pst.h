// Piece-square tables.
#pragma once

#include "eval/score.h"

// [colour][piece type][square]; row 0 (no piece) is all zero. Black's entry
// of a square is white's entry of the vertically mirrored square.
extern score pst[2][7][64];

// Builds pst from the templates of eval_values (update_derived_values calls it).
void init_pst();
