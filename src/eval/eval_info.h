// The working record of one evaluation: king squares, attack maps and every term per colour.
#pragma once

#include <cstdint>

#include "board/types.h"
#include "eval/score.h"

// Filled by evaluate_full and summed by eval_total. The caller zero-fills it
// (eval_info info{}) before the evaluation because most terms are added to.
// attacks[c][0] is everything colour c attacks (its king included);
// attacks[c][pawn .. queen] are the squares attacked by that piece kind.
// Every per-colour score is from that colour's own point of view.
struct eval_info {
    square king_square[2];
    bitboard attacks[2][6];
    int16_t king_attackers[2];
    int16_t king_attack_weight[2];
    bitboard passed_pawns;

    score pawn_structure[2];
    score pawn_shield[2];
    score king_attack[2];
    score mobility[2];
    score absolute_pins[2];
    score rooks_on_open_file[2];
    score king_tropism[2];
    score center_control[2];
    score connected_rooks[2];
    score hanging_pieces[2];
    score unstoppable_pawns[2];
    score imbalance;  // white's view
    score other[2];
    score drawishness[2];
};
