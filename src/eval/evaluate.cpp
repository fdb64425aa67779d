// The positional terms of the evaluation, one pass over each colour's pieces.
#include "eval/evaluate.h"

#include <array>

#include "board/bitboard.h"
#include "eval/eval_tables.h"
#include "eval/eval_values.h"
#include "eval/pawn_hash.h"
#include "eval/pawn_structure.h"

namespace {

// Adds the pin bonus when x_ray (attacks through enemy pieces) reaches the
// enemy king with exactly one enemy piece in between.
template <color c>
inline void test_pin(position const& p, eval_info& info, int s, bitboard x_ray) {
    constexpr color o = opponent(c);
    int ek = info.king_square[o];
    if (!(x_ray & bit(ek))) return;
    bitboard pinned = between[s][ek] & p.bitboards[o][all_pieces];
    if (!pinned || (pinned & (pinned - 1))) return;
    for (int t = pawn; t <= queen; ++t)
        if (p.bitboards[o][t] & pinned) {
            info.absolute_pins[c] += eval_values.absolute_pin[t];
            return;
        }
}

// The squares a piece of kind t on s attacks (the enemy pawns' kind aside).
template <int t>
inline bitboard piece_attacks(int s, bitboard occupancy) {
    if constexpr (t == knight) return knight_attacks[s];
    if constexpr (t == bishop) return bishop_attacks(s, occupancy);
    if constexpr (t == rook) return rook_attacks(s, occupancy);
    if constexpr (t == queen) return queen_attacks(s, occupancy);
}

// The mobility scores of kind t, by the number of squares it reaches.
template <int t>
inline score const* mobility_table(eval_parameters const& v) {
    if constexpr (t == knight) return v.knight_mobility;
    if constexpr (t == bishop) return v.bishop_mobility;
    if constexpr (t == rook) return v.rook_mobility;
    if constexpr (t == queen) return v.queen_mobility;
}

// The lines along which a piece of kind t can pin: none for a knight.
template <int t>
inline bitboard pin_lines(int s) {
    if constexpr (t == knight) return 0;
    if constexpr (t == bishop) return diagonal_lines[s];
    if constexpr (t == rook) return orthogonal_lines[s];
    if constexpr (t == queen) return diagonal_lines[s] | orthogonal_lines[s];
}

// What the piece loops of colour c share: the board, the enemy king and the
// sums they add to.
struct piece_scan {
    bitboard own, occupancy, own_pawns, enemy_pawns, zone;
    int enemy_king;
    std::array<int8_t, 64> const& proximity;
    int near[7] = {0, 0, 0, 0, 0, 0, 0};
    score mobility{}, rook_files{};
};

// The pieces of kind t (knight to queen) of colour c: tropism, attack map,
// king-zone attackers, mobility and pins, plus connected rooks and rook
// files for rooks; each piece's attacks computed once.
template <color c, int t>
inline void evaluate_piece_kind(position const& p, eval_info& info, piece_scan& scan) {
    eval_parameters const& v = eval_values;
    score const* const mobility = mobility_table<t>(v);
    bitboard const own_kind = p.bitboards[c][t];
    bitboard map = 0;
    for (bitboard b = own_kind; b; b &= b - 1) {
        int s = bitscan(b);
        scan.near[t] += scan.proximity[s];
        bitboard a = piece_attacks<t>(s, scan.occupancy);
        map |= a;
        if (a & scan.zone) {
            ++info.king_attackers[c];
            info.king_attack_weight[c] = int16_t(info.king_attack_weight[c] + v.king_attack_by_piece[t]);
        }
        if constexpr (t == rook)
            if (a & own_kind) info.connected_rooks[c] = v.connected_rooks;
        scan.mobility += mobility[popcount(a & ~scan.own)];
        if constexpr (t != knight)
            if (pin_lines<t>(s) & bit(scan.enemy_king))
                test_pin<c>(p, info, s, piece_attacks<t>(s, scan.own));
        if constexpr (t == rook) {
            bitboard file = file_mask(file_of(s));
            if (!(scan.own_pawns & file))
                scan.rook_files +=
                    (scan.enemy_pawns & file) ? v.rooks_on_half_open_file : v.rooks_on_open_file;
        }
    }
    info.attacks[c][t] = map;
}

// The pieces of colour c, one kind at a time: tropism, attack maps, king-zone attackers, mobility,
// pins, connected rooks and rook files.
template <color c>
void evaluate_pieces(position const& p, eval_info& info) {
    constexpr color o = opponent(c);
    eval_parameters const& v = eval_values;
    bitboard const own = p.bitboards[c][all_pieces];
    int const ek = info.king_square[o];
    piece_scan scan{own,
                    own | p.bitboards[o][all_pieces],
                    p.bitboards[c][pawn],
                    p.bitboards[o][pawn],
                    king_zone[o][ek],
                    ek,
                    king_proximity[ek]};

    // Pawns: their attack map is kept on the board; a pawn counts as a
    // king-zone attacker only where it attacks a square not its own side's.
    bitboard const pawn_targets = scan.zone & ~own;
    for (bitboard b = scan.own_pawns; b; b &= b - 1) {
        int s = bitscan(b);
        scan.near[pawn] += scan.proximity[s];
        if (pawn_attacks[c][s] & pawn_targets) {
            ++info.king_attackers[c];
            info.king_attack_weight[c] = int16_t(info.king_attack_weight[c] + v.king_attack_by_piece[pawn]);
        }
    }
    info.attacks[c][pawn] = p.bitboards[c][pawn_control];

    evaluate_piece_kind<c, knight>(p, info, scan);
    evaluate_piece_kind<c, bishop>(p, info, scan);
    evaluate_piece_kind<c, rook>(p, info, scan);
    evaluate_piece_kind<c, queen>(p, info, scan);
    info.rooks_on_open_file[c] += scan.rook_files;
    info.mobility[c] += scan.mobility;

    // The king's own tropism entry is fixed at zero but kept for uniformity.
    int const own_king = info.king_square[c];
    scan.near[king] = scan.proximity[own_king];
    score tropism;
    for (int t = pawn; t <= king; ++t) tropism += v.tropism[t] * scan.near[t];
    info.king_tropism[c] += tropism;

    bitboard const(&maps)[6] = info.attacks[c];
    info.attacks[c][all_pieces] =
        maps[pawn] | maps[knight] | maps[bishop] | maps[rook] | maps[queen] | king_attacks[own_king];
}

// Colour c's attack on the enemy king: the king-attack index from attackers, safe checks
// and contact squares next to the enemy king.
template <color c>
void evaluate_king_attack(position const& p, color side_to_move, eval_info& info) {
    constexpr color o = opponent(c);
    eval_parameters const& v = eval_values;
    int const k = info.king_square[o];
    bitboard const own = p.bitboards[c][all_pieces];
    bitboard const occupancy = own | p.bitboards[o][all_pieces];
    bitboard const(&mine)[6] = info.attacks[c];
    bitboard const(&theirs)[6] = info.attacks[o];

    bitboard const safe = ~own & ~theirs[all_pieces];
    bitboard const diagonal_checks = bishop_attacks(k, occupancy);
    bitboard const straight_checks = rook_attacks(k, occupancy);
    int index = king_exposure[o == white ? rank_of(k) : 7 - rank_of(k)] + info.king_attack_weight[c];
    index += popcount(safe & mine[knight] & knight_attacks[k]) * v.king_check_by_piece[knight];
    index += popcount(safe & mine[bishop] & diagonal_checks) * v.king_check_by_piece[bishop];
    index += popcount(safe & mine[rook] & straight_checks) * v.king_check_by_piece[rook];
    index +=
        popcount(safe & mine[queen] & (diagonal_checks | straight_checks)) * v.king_check_by_piece[queen];

    bitboard const defended = theirs[pawn] | theirs[knight] | theirs[bishop] | theirs[rook] | theirs[queen];
    bitboard const near = king_attacks[k] & ~defended & ~own;
    int queen_contact =
        popcount(near & mine[queen] & (mine[pawn] | mine[knight] | mine[bishop] | mine[rook]));
    int rook_contact = popcount(near & orthogonal_lines[k] & mine[rook] &
                                (mine[pawn] | mine[knight] | mine[bishop] | mine[queen]));
    int melee = queen_contact * v.king_melee_attack_by_queen + rook_contact * v.king_melee_attack_by_rook;
    index += melee * (c == side_to_move ? 2 : 1);

    index = index < 0 ? 0 : index > 199 ? 199 : index;
    info.king_attack[c] = v.king_attack[index];
}

// Terms of colour c that need both attack maps: hanging pieces, threats, king attack, drawishness,
// centre control.
template <color c>
void evaluate_threats(position const& p, color side_to_move, eval_info& info) {
    constexpr color o = opponent(c);
    eval_parameters const& v = eval_values;

    bitboard const hanging = info.attacks[c][all_pieces] & ~info.attacks[o][all_pieces];
    if (hanging & p.bitboards[o][all_pieces]) {
        score h;
        for (int t = pawn; t <= queen; ++t) h += v.hanging_piece[t] * popcount(hanging & p.bitboards[o][t]);
        info.hanging_pieces[c] += h;
    }

    bitboard const pieces = p.bitboards[o][all_pieces] & ~p.bitboards[o][pawn] & ~p.bitboards[o][king];
    bitboard const majors = p.bitboards[o][rook] | p.bitboards[o][queen];
    info.threats[c] =
        v.threat_by_pawn * popcount(info.attacks[c][pawn] & pieces) +
        v.threat_by_minor * popcount((info.attacks[c][knight] | info.attacks[c][bishop]) & majors) +
        v.threat_by_rook * popcount(info.attacks[c][rook] & p.bitboards[o][queen]);

    if (info.king_attackers[c] >= 2) evaluate_king_attack<c>(p, side_to_move, info);

    if (!p.bitboards[c][pawn] && p.material[c].eg() - p.material[o].eg() <= v.insufficient_material_threshold)
        info.drawishness[c] = score(0, v.drawishness);

    bitboard const centre = centre_area[c] & ~p.bitboards[c][pawn] & ~info.attacks[o][pawn] &
                            (info.attacks[c][all_pieces] | ~info.attacks[o][all_pieces]);
    info.center_control[c] += v.center_control * popcount(centre);
}

// Every term: king squares, two bishops, imbalance, pawn shield, side to
// move, both colours' pieces, the terms that need both attack maps, then the
// pawn structure (no earlier term reads it) and the passed-pawn races. The
// pawn structure comes from pawns with use_pawn_table (pawns is then not
// null), else it is computed.
template <bool use_pawn_table>
inline void evaluate_all(position const& p, color side_to_move, pawn_hash_table* pawns, eval_info& info) {
    eval_parameters const& v = eval_values;
    info.king_square[white] = bitscan(p.bitboards[white][king]);
    info.king_square[black] = bitscan(p.bitboards[black][king]);

    // The pawn entry is a likely cache miss: start loading it now and read it
    // after the piece terms, which do not depend on it.
    pawn_hash_entry* const pawn_entry = use_pawn_table ? pawns->prefetch(p.pawn_hash) : nullptr;

    for (int c = white; c <= black; ++c)
        if (popcount(p.bitboards[c][bishop]) >= 2) info.other[c] += v.double_bishop;

    int pieces_white = popcount(p.bitboards[white][all_pieces] & ~p.bitboards[white][pawn]);
    int pieces_black = popcount(p.bitboards[black][all_pieces] & ~p.bitboards[black][pawn]);
    info.imbalance = v.material_imbalance * (pieces_white - pieces_black);

    evaluate_pawn_shield(p, info);
    info.other[side_to_move] += v.side_to_move;

    evaluate_pieces<white>(p, info);
    evaluate_pieces<black>(p, info);
    evaluate_threats<white>(p, side_to_move, info);
    evaluate_threats<black>(p, side_to_move, info);

    if (use_pawn_table)
        pawns->probe(p, pawn_entry, info.pawn_structure, info.passed_pawns);
    else
        compute_pawn_structure(p.bitboards[white][pawn], p.bitboards[black][pawn], info.pawn_structure,
                               info.passed_pawns);
    evaluate_passed_pawn_races(p, side_to_move, info);
}

// base_eval + imbalance + white's terms - black's terms, 16-bit wrapping.
inline score total_of(position const& p, eval_info const& info) {
    score s = p.base_eval + info.imbalance;
    for (int c = white; c <= black; ++c) {
        score side = info.pawn_structure[c] + info.pawn_shield[c] + info.king_attack[c] + info.mobility[c] +
                     info.absolute_pins[c] + info.rooks_on_open_file[c] + info.king_tropism[c] +
                     info.center_control[c] + info.connected_rooks[c] + info.hanging_pieces[c] +
                     info.unstoppable_pawns[c] + info.passed_pawn_bonus[c] + info.threats[c] + info.other[c] +
                     info.drawishness[c];
        s = c == white ? s + side : s - side;
    }
    return s;
}

}  // namespace

void evaluate_full(position const& p, color side_to_move, eval_info& info, pawn_hash_table* pawns) {
    if (pawns)
        evaluate_all<true>(p, side_to_move, pawns, info);
    else
        evaluate_all<false>(p, side_to_move, nullptr, info);
}

score eval_total(position const& p, eval_info const& info) { return total_of(p, info); }

namespace {

template <bool use_pawn_table>
int evaluate_with(position const& p, color side_to_move, pawn_hash_table* pawns) {
    if (is_insufficient_material(p)) return 0;
    eval_info info;
    clear_eval_info(info);
    evaluate_all<use_pawn_table>(p, side_to_move, pawns, info);
    int value = blend(total_of(p, info), phase_material(p));
    return side_to_move == white ? value : -value;
}

}  // namespace

int evaluate(position const& p, color side_to_move, pawn_hash_table& pawns) {
    return evaluate_with<true>(p, side_to_move, &pawns);
}

int evaluate_uncached(position const& p, color side_to_move) {
    return evaluate_with<false>(p, side_to_move, nullptr);
}
