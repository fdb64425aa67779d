// The named evaluation parameters, their derived tables and the tuning registry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "eval/score.h"

// Every evaluation parameter (defaults assigned at start-up) followed by the
// tables derived from them by update_derived_values. Arrays indexed by piece
// type use the piece codes (1 pawn .. 6 king).
struct eval_parameters {
    int16_t mg_material_values[7];
    int16_t eg_material_values[7];
    score double_bishop;
    score doubled_pawn;
    score passed_pawn;
    score isolated_pawn;
    score connected_pawn;
    score candidate_passed_pawn;
    score pawn_shield;
    score absolute_pin[7];
    score rooks_on_open_file;
    score rooks_on_half_open_file;
    score connected_rooks;
    score tropism[7];
    int16_t king_attack_by_piece[6];
    int16_t king_check_by_piece[6];
    int16_t king_melee_attack_by_rook;
    int16_t king_melee_attack_by_queen;
    int16_t king_attack_min[2];
    int16_t king_attack_max[2];
    int16_t king_attack_rise[2];
    int16_t king_attack_exponent[2];
    int16_t king_attack_offset[2];
    score center_control;
    score material_imbalance;
    score rule_of_the_square;
    score passed_pawn_unhindered;
    score hanging_piece[7];
    score mobility_knight_min, mobility_knight_max, mobility_knight_rise, mobility_knight_offset;
    score mobility_bishop_min, mobility_bishop_max, mobility_bishop_rise, mobility_bishop_offset;
    score mobility_rook_min, mobility_rook_max, mobility_rook_rise, mobility_rook_offset;
    score mobility_queen_min, mobility_queen_max, mobility_queen_rise, mobility_queen_offset;
    score side_to_move;
    int16_t drawishness;
    // Passed pawns: a value by rank index seen from the pawn's side (1..6),
    // and per square of either king's distance to the square in front of
    // the pawn, times the passer's rank weight.
    score passed_pawn_rank[7];
    score passer_own_king;
    score passer_enemy_king;
    // Enemy pieces attacked by a pawn (king aside), rooks and queens attacked
    // by a minor piece, queens attacked by a rook.
    score threat_by_pawn;
    score threat_by_minor;
    score threat_by_rook;
    // Piece-square templates by piece type: files a..d of every rank, rank 8
    // first (index (7 - rank) * 4 + file); files e..h mirror files d..a.
    score pst_template[7][32];

    // Derived values.
    score material_values[7];
    int32_t phase_transition_begin;
    int32_t phase_transition_end;
    int16_t phase_transition_duration;
    int16_t insufficient_material_threshold;
    score knight_mobility[9];
    score bishop_mobility[14];
    score rook_mobility[15];
    score queen_mobility[28];
    score king_attack[200];
};

// The process-wide parameter set; written only before searches start.
extern eval_parameters eval_values;

// Assigns every default value and fixed entry (does not derive).
void set_default_eval_values();
// Assigns the tuned default of every tunable value; the source of these
// defaults (default_values.cpp) is written by the tuner.
void assign_default_values(eval_parameters& v);
// Recomputes every derived value from the current parameters, the
// piece-square tables included.
void update_derived_values();

// One tunable 16-bit value of the registry.
struct tweak_parameter {
    int16_t* value;
    int16_t min;
    int16_t max;
    std::string name;
};

extern std::vector<tweak_parameter> tweak_parameters;
// Appends the 146 records in registration order (once).
void register_tweak_parameters();

// The records of the piece-square templates, pawn to king, each square's
// .mg() and .eg() value ("pst_template[2][13].eg()"), range -300..300.
std::vector<tweak_parameter> pst_template_parameters();

// Blended value for the middle-game material of both sides (end-game side
// short-cut included; callers handle material >= phase_transition_begin).
inline int32_t score::scale(int16_t material) const {
    if (material <= eval_values.phase_transition_end) return eg();
    int32_t c =
        ((eval_values.phase_transition_begin - material) * 256) / eval_values.phase_transition_duration;
    return mg() * (256 - c) / 256 + eg() * c / 256;
}

// Blended value of s for material m, taking mg() at or above full material.
inline int32_t blend(score s, int16_t m) {
    return m >= eval_values.phase_transition_begin ? s.mg() : s.scale(m);
}
