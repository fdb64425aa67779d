// Default evaluation parameters, the tables derived from them and the tuning registry.
#include "eval/eval_values.h"

#include <algorithm>
#include <cmath>

#include "board/types.h"
#include "eval/pst.h"

eval_parameters eval_values;
std::vector<tweak_parameter> tweak_parameters;

void set_default_eval_values() {
    eval_parameters& v = eval_values;
    v = eval_parameters{};
    // Entries outside the registry: no piece and the king.
    v.mg_material_values[king] = v.eg_material_values[king] = 20000;
    assign_default_values(v);
}

namespace {

// One half of a mobility curve: min up to the offset, then rising by rise per
// square, the rising part capped at max. 16-bit arithmetic throughout.
int16_t mobility_value(int n, int16_t min, int16_t max, int16_t rise, int16_t offset) {
    if (n <= offset) return min;
    int16_t v = int16_t(min + int16_t((n - offset) * rise));
    return v > max ? max : v;
}

// Fills a mobility table of the given length from the four curve parameters.
void fill_mobility(score* table, int length, score min, score max, score rise, score offset) {
    for (int n = 0; n < length; ++n)
        table[n] = score(mobility_value(n, min.mg(), max.mg(), rise.mg(), offset.mg()),
                         mobility_value(n, min.eg(), max.eg(), rise.eg(), offset.eg()));
}

// One half of the king-attack curve at index i: zero up to the offset, then
// min + rise * (i - offset)^(exponent / 100), no more than min + max.
int16_t king_attack_value(int i, int half) {
    eval_parameters const& v = eval_values;
    int offset = v.king_attack_offset[half];
    if (i <= offset) return 0;
    double rising =
        v.king_attack_min[half] +
        v.king_attack_rise[half] * std::pow(double(i - offset), v.king_attack_exponent[half] / 100.0);
    int ceiling = v.king_attack_min[half] + v.king_attack_max[half];
    // Clamp before converting so that out-of-range parameters cannot overflow the conversion.
    if (!(rising < double(ceiling))) return int16_t(ceiling);
    int value = int(rising);
    return int16_t(std::min(value, ceiling));
}

}  // namespace

void update_derived_values() {
    eval_parameters& v = eval_values;

    for (int p = 0; p < 7; ++p)
        v.material_values[p] = score(v.mg_material_values[p], v.eg_material_values[p]);

    int16_t const* m = v.mg_material_values;
    v.phase_transition_begin = 2 * (8 * m[1] + 2 * m[2] + 2 * m[3] + 2 * m[4] + m[5]);
    v.phase_transition_end = 1000;
    v.phase_transition_duration = int16_t(v.phase_transition_begin - v.phase_transition_end);

    fill_mobility(v.knight_mobility, 9, v.mobility_knight_min, v.mobility_knight_max, v.mobility_knight_rise,
                  v.mobility_knight_offset);
    fill_mobility(v.bishop_mobility, 14, v.mobility_bishop_min, v.mobility_bishop_max, v.mobility_bishop_rise,
                  v.mobility_bishop_offset);
    fill_mobility(v.rook_mobility, 15, v.mobility_rook_min, v.mobility_rook_max, v.mobility_rook_rise,
                  v.mobility_rook_offset);
    fill_mobility(v.queen_mobility, 28, v.mobility_queen_min, v.mobility_queen_max, v.mobility_queen_rise,
                  v.mobility_queen_offset);

    for (int i = 0; i < 200; ++i) v.king_attack[i] = score(king_attack_value(i, 0), king_attack_value(i, 1));

    v.insufficient_material_threshold = std::max(v.eg_material_values[2], v.eg_material_values[3]);
    init_pst();
}

namespace {

// Appends one record of the registry.
void add(int16_t& value, int min, int max, std::string name) {
    tweak_parameters.push_back(tweak_parameter{&value, int16_t(min), int16_t(max), std::move(name)});
}

// Adds the .mg() and .eg() records of a score parameter.
void add_score(score& s, int min, int max, std::string const& name) {
    add(s.mg_value, min, max, name + ".mg()");
    add(s.eg_value, min, max, name + ".eg()");
}

// Adds entries 1..5 of a score array, each as its .mg() and .eg() records.
void add_score_array(score* a, int min, int max, std::string const& name) {
    for (int i = 1; i <= 5; ++i) add_score(a[i], min, max, name + "[" + std::to_string(i) + "]");
}

// One mobility curve parameter: its mg and eg halves with their own ranges.
struct mobility_record {
    score* value;
    int mg_min, mg_max, eg_min, eg_max;
    const char* name;
};

}  // namespace

void register_tweak_parameters() {
    if (!tweak_parameters.empty()) return;
    eval_parameters& v = eval_values;

    const int material_min[6] = {0, 70, 270, 270, 450, 870};
    const int material_max[6] = {0, 110, 460, 460, 680, 1500};
    for (int i = 1; i <= 5; ++i)
        add(v.mg_material_values[i], material_min[i], material_max[i],
            "mg_material_values[" + std::to_string(i) + "]");
    for (int i = 1; i <= 5; ++i)
        add(v.eg_material_values[i], material_min[i], material_max[i],
            "eg_material_values[" + std::to_string(i) + "]");

    add_score(v.double_bishop, 0, 100, "double_bishop");
    add_score(v.doubled_pawn, -50, 0, "doubled_pawn");
    add_score(v.passed_pawn, 0, 100, "passed_pawn");
    add_score(v.isolated_pawn, -50, 0, "isolated_pawn");
    add_score(v.connected_pawn, 0, 50, "connected_pawn");
    add_score(v.candidate_passed_pawn, 0, 50, "candidate_passed_pawn");
    add_score(v.pawn_shield, 0, 100, "pawn_shield");
    add_score_array(v.absolute_pin, 0, 100, "absolute_pin");
    add_score(v.rooks_on_open_file, 0, 100, "rooks_on_open_file");
    add_score(v.rooks_on_half_open_file, 0, 100, "rooks_on_half_open_file");
    add_score(v.connected_rooks, 0, 500, "connected_rooks");
    add_score_array(v.tropism, 0, 50, "tropism");

    for (int i = 1; i <= 5; ++i)
        add(v.king_attack_by_piece[i], 0, 100, "king_attack_by_piece[" + std::to_string(i) + "]");
    for (int i = 2; i <= 5; ++i)
        add(v.king_check_by_piece[i], 0, 100, "king_check_by_piece[" + std::to_string(i) + "]");
    add(v.king_melee_attack_by_rook, 0, 100, "king_melee_attack_by_rook");
    add(v.king_melee_attack_by_queen, 0, 100, "king_melee_attack_by_queen");

    const int rise_max[2] = {30, 50};
    // The middle-game ceiling keeps the positional part of every evaluation
    // within the self test's bound (980 cp from material and piece squares).
    const int attack_max[2] = {850, 1500};
    for (int k = 0; k < 2; ++k) {
        std::string index = "[" + std::to_string(k) + "]";
        add(v.king_attack_min[k], 0, 1000, "king_attack_min" + index);
        add(v.king_attack_max[k], 100, attack_max[k], "king_attack_max" + index);
        add(v.king_attack_rise[k], 1, rise_max[k], "king_attack_rise" + index);
        add(v.king_attack_exponent[k], 100, 300, "king_attack_exponent" + index);
        add(v.king_attack_offset[k], 0, 100, "king_attack_offset" + index);
    }

    add_score(v.center_control, 0, 500, "center_control");
    add_score(v.material_imbalance, 0, 500, "material_imbalance");
    add_score(v.rule_of_the_square, 0, 100, "rule_of_the_square");
    add_score(v.passed_pawn_unhindered, 0, 100, "passed_pawn_unhindered");
    add_score_array(v.hanging_piece, 0, 100, "hanging_piece");

    const mobility_record mobility[16] = {
        {&v.mobility_knight_min, -100, 0, -100, 0, "mobility_knight_min"},
        {&v.mobility_knight_max, 0, 100, 0, 100, "mobility_knight_max"},
        {&v.mobility_knight_rise, 1, 50, 1, 50, "mobility_knight_rise"},
        {&v.mobility_knight_offset, 0, 4, 0, 4, "mobility_knight_offset"},
        {&v.mobility_bishop_min, -100, 0, -100, 0, "mobility_bishop_min"},
        {&v.mobility_bishop_max, 0, 100, 0, 100, "mobility_bishop_max"},
        {&v.mobility_bishop_rise, 1, 50, 1, 50, "mobility_bishop_rise"},
        {&v.mobility_bishop_offset, 0, 7, 0, 7, "mobility_bishop_offset"},
        {&v.mobility_rook_min, -100, 0, -100, 0, "mobility_rook_min"},
        {&v.mobility_rook_max, 0, 100, 0, 50, "mobility_rook_max"},
        {&v.mobility_rook_rise, 1, 50, 1, 50, "mobility_rook_rise"},
        {&v.mobility_rook_offset, 0, 7, 0, 7, "mobility_rook_offset"},
        {&v.mobility_queen_min, -100, 0, -100, 0, "mobility_queen_min"},
        {&v.mobility_queen_max, 0, 100, 0, 100, "mobility_queen_max"},
        {&v.mobility_queen_rise, 1, 50, 1, 50, "mobility_queen_rise"},
        {&v.mobility_queen_offset, 0, 14, 0, 14, "mobility_queen_offset"},
    };
    for (mobility_record const& r : mobility)
        add(r.value->mg_value, r.mg_min, r.mg_max, std::string(r.name) + ".mg()");
    for (mobility_record const& r : mobility)
        add(r.value->eg_value, r.eg_min, r.eg_max, std::string(r.name) + ".eg()");

    add_score(v.side_to_move, 0, 100, "side_to_move");
    add(v.drawishness, -500, 0, "drawishness");

    for (int i = 1; i <= 6; ++i)
        add_score(v.passed_pawn_rank[i], -100, 300, "passed_pawn_rank[" + std::to_string(i) + "]");
    add_score(v.passer_own_king, -50, 50, "passer_own_king");
    add_score(v.passer_enemy_king, -50, 50, "passer_enemy_king");
    add_score(v.threat_by_pawn, 0, 200, "threat_by_pawn");
    add_score(v.threat_by_minor, 0, 200, "threat_by_minor");
    add_score(v.threat_by_rook, 0, 200, "threat_by_rook");
}

std::vector<tweak_parameter> pst_template_parameters() {
    std::vector<tweak_parameter> records;
    for (int t = pawn; t <= king; ++t)
        for (int i = 0; i < 32; ++i) {
            score& s = eval_values.pst_template[t][i];
            std::string name = "pst_template[" + std::to_string(t) + "][" + std::to_string(i) + "]";
            records.push_back(tweak_parameter{&s.mg_value, -300, 300, name + ".mg()"});
            records.push_back(tweak_parameter{&s.eg_value, -300, 300, name + ".eg()"});
        }
    return records;
}
