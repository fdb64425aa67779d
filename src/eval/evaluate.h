// The full static evaluation: base evaluation plus the positional terms, blended by game phase.
#pragma once

#include "board/position.h"
#include "board/types.h"
#include "eval/eval_info.h"
#include "eval/eval_values.h"
#include "eval/score.h"

// No pawns and at most one minor piece besides the kings: a dead draw.
inline bool is_insufficient_material(position const& p) {
    return (p.bitboards[white][pawn] | p.bitboards[black][pawn]) == 0 &&
           p.material[white].eg() + p.material[black].eg() <= eval_values.insufficient_material_threshold;
}

class pawn_hash_table;

// Static evaluation in centipawns from the side to move's view; 0 when
// is_insufficient_material. The pawn structure comes from pawns, the table
// of the caller's engine (allocates nothing, takes no lock).
int evaluate(position const& p, color side_to_move, pawn_hash_table& pawns);
// evaluate computing the pawn structure instead of reading a pawn table:
// for callers without a table or that change the parameters between
// evaluations (the tuner). The same value as evaluate.
int evaluate_uncached(position const& p, color side_to_move);

// Fills a zero-filled eval_info with every term of the position; the pawn
// structure comes from pawns when given, else it is computed.
void evaluate_full(position const& p, color side_to_move, eval_info& info, pawn_hash_table* pawns = nullptr);

// base_eval + imbalance + the sum of white's minus black's score of every
// per-colour term: the unblended total from white's view.
score eval_total(position const& p, eval_info const& info);

// Middle-game material of both sides: the phase measure of the blending.
inline int16_t phase_material(position const& p) {
    return int16_t(p.material[white].mg() + p.material[black].mg());
}
