// Pawn-structure computation, pawn shield and passed-pawn races.
#include "eval/pawn_structure.h"

#include "board/bitboard.h"
#include "eval/eval_values.h"

namespace {

// Walks colour c's pawns: collects doubled, neighboured and connected pawns,
// marks enemy pawns that stand ahead of them and scores candidate passers.
void walk_pawns(color c, bitboard own, bitboard enemy, bitboard& doubled, bitboard& neighboured,
                bitboard& connected, bitboard& blocked_enemy, score& result) {
    for (bitboard rest = own; rest; rest &= rest - 1) {
        int s = bitscan(rest);
        doubled |= own & rear_span[c][s];
        connected |= own & connected_mask[s];
        neighboured |= own & adjacent_files[s];
        bitboard sentries = enemy & passed_pawn_mask[c][s];
        blocked_enemy |= sentries;
        if (sentries && !(enemy & file_mask(file_of(s)))) {
            int supporters = popcount(own & supporter_mask[c][s]);
            if (popcount(sentries) <= supporters) result += eval_values.candidate_passed_pawn;
        }
    }
}

}  // namespace

void compute_pawn_structure(bitboard white_pawns, bitboard black_pawns, score (&scores)[2],
                            bitboard& passed) {
    bitboard const pawns[2] = {white_pawns, black_pawns};
    bitboard doubled[2] = {0, 0}, neighboured[2] = {0, 0}, connected[2] = {0, 0}, blocked[2] = {0, 0};
    scores[white] = score();
    scores[black] = score();
    walk_pawns(white, pawns[white], pawns[black], doubled[white], neighboured[white], connected[white],
               blocked[black], scores[white]);
    walk_pawns(black, pawns[black], pawns[white], doubled[black], neighboured[black], connected[black],
               blocked[white], scores[black]);
    passed = 0;
    for (int c = white; c <= black; ++c) {
        bitboard passers = pawns[c] ^ (doubled[c] | blocked[c]);
        bitboard isolated = pawns[c] ^ neighboured[c];
        passed |= passers;
        scores[c] += eval_values.passed_pawn * popcount(passers) +
                     eval_values.doubled_pawn * popcount(doubled[c]) +
                     eval_values.connected_pawn * popcount(connected[c]) +
                     eval_values.isolated_pawn * popcount(isolated);
    }
}

void evaluate_pawn_shield(position const& p, eval_info& info) {
    for (int c = white; c <= black; ++c) {
        int n = popcount(p.bitboards[c][pawn] & pawn_shield_mask[c][info.king_square[c]]);
        info.pawn_shield[c] = eval_values.pawn_shield * n;
    }
}

void evaluate_passed_pawn_races(position const& p, color side_to_move, eval_info& info) {
    for (int c = white; c <= black; ++c) {
        int o = 1 - c;
        bitboard passers = p.bitboards[c][pawn] & info.passed_pawns;
        if (!passers) continue;
        bitboard outside = passers & ~king_square_table[side_to_move + 2 * o][info.king_square[o]];
        bitboard enemy_pieces = p.bitboards[o][all_pieces];
        bitboard contested = info.attacks[o][all_pieces] & ~info.attacks[c][all_pieces];
        eval_parameters const& v = eval_values;
        int const own_king = info.king_square[c], enemy_king = info.king_square[o];
        score bonus, passer;
        for (; passers; passers &= passers - 1) {
            int s = bitscan(passers);
            int const relative = c == white ? rank_of(s) : 7 - rank_of(s);
            // A pawn on its last rank exists only in set-up positions the FEN
            // reader accepts; it has no stop square and earns nothing.
            if (relative == 7) continue;
            int const weight = passer_rank_weight[relative];
            if (outside & bit(s)) bonus += v.rule_of_the_square * weight;
            bitboard path = rear_span[o][s];
            if (!(path & (enemy_pieces | contested))) bonus += v.passed_pawn_unhindered * weight;
            int const stop = c == white ? s + 8 : s - 8;
            passer += v.passed_pawn_rank[relative] +
                      v.passer_own_king * (weight * pawn_tables::king_distance(stop, own_king)) +
                      v.passer_enemy_king * (weight * pawn_tables::king_distance(stop, enemy_king));
        }
        info.unstoppable_pawns[c] += bonus;
        info.passed_pawn_bonus[c] += passer;
    }
}
