// Piece-square tables.
#pragma once

#include "board/types.h"
#include "eval/score.h"

// [colour][piece type][square]; row 0 (no piece) is all zero. Black's entry
// of a square is white's entry of the vertically mirrored square.
extern score pst[2][7][64];

// Index into a piece-square template of white's square sq (rank 8 first,
// files e..h folded onto files d..a).
inline int pst_template_index(int sq) {
    int const file = file_of(sq) < 4 ? file_of(sq) : 7 - file_of(sq);
    return (7 - rank_of(sq)) * 4 + file;
}

// Builds pst from the templates of eval_values (update_derived_values calls it).
void init_pst();
