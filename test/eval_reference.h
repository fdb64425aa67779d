// A slow evaluation written square by square from the rules, to cross-check the fast one.
#pragma once

#include <algorithm>
#include <cstdlib>

#include "board/bitboard.h"
#include "board/position.h"
#include "eval/eval_info.h"
#include "eval/eval_values.h"

namespace reference {

inline bool on_board(int f, int r) { return f >= 0 && f < 8 && r >= 0 && r < 8; }
inline int distance(int a, int b) {
    return std::max(std::abs(file_of(a) - file_of(b)), std::abs(rank_of(a) - rank_of(b)));
}
inline bool has(bitboard b, int s) { return (b >> s) & 1; }

// Piece type of colour c on s, none when empty or the other colour's.
inline int type_on(position const& p, int c, int s) {
    for (int t = pawn; t <= king; ++t)
        if (has(p.bitboards[c][t], s)) return t;
    return none;
}

constexpr int knight_steps[8][2] = {{1, 2}, {2, 1}, {2, -1}, {1, -2}, {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}};
constexpr int king_steps[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
constexpr int diagonal_steps[4][2] = {{1, 1}, {-1, 1}, {1, -1}, {-1, -1}};
constexpr int straight_steps[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};

inline bitboard leaper(int s, int const (*steps)[2]) {
    bitboard b = 0;
    for (int i = 0; i < 8; ++i) {
        int f = file_of(s) + steps[i][0], r = rank_of(s) + steps[i][1];
        if (on_board(f, r)) b |= bit(make_square(f, r));
    }
    return b;
}

// Squares reached along four directions, each ray ending on its first blocker.
inline bitboard slide(int s, int const (*steps)[2], bitboard blockers) {
    bitboard b = 0;
    for (int d = 0; d < 4; ++d)
        for (int f = file_of(s) + steps[d][0], r = rank_of(s) + steps[d][1]; on_board(f, r);
             f += steps[d][0], r += steps[d][1]) {
            b |= bit(make_square(f, r));
            if (has(blockers, make_square(f, r))) break;
        }
    return b;
}

inline bitboard pawn_hits(int c, int s) {
    bitboard b = 0;
    int r = rank_of(s) + (c == white ? 1 : -1);
    for (int df : {-1, 1})
        if (on_board(file_of(s) + df, r)) b |= bit(make_square(file_of(s) + df, r));
    return b;
}

// Walks the rays of a slider through enemy pieces, stopping at own pieces;
// returns the type of the single enemy piece between it and the enemy king.
inline int pinned_type(position const& p, int c, int s, int const (*steps)[2]) {
    int o = 1 - c;
    for (int d = 0; d < 4; ++d) {
        int passed = 0, type = none;
        for (int f = file_of(s) + steps[d][0], r = rank_of(s) + steps[d][1]; on_board(f, r);
             f += steps[d][0], r += steps[d][1]) {
            int q = make_square(f, r);
            if (has(p.bitboards[c][all_pieces], q)) break;
            if (has(p.bitboards[o][king], q)) {
                if (passed == 1) return type;
                break;
            }
            if (has(p.bitboards[o][all_pieces], q)) {
                ++passed;
                type = type_on(p, o, q);
            }
        }
    }
    return none;
}

// Own pawns strictly ahead of s on the given file.
inline bool pawn_ahead(bitboard pawns, int c, int s, int file) {
    for (int r = 0; r < 8; ++r) {
        bool ahead = c == white ? r > rank_of(s) : r < rank_of(s);
        if (ahead && has(pawns, make_square(file, r))) return true;
    }
    return false;
}

inline void pawn_structure(position const& p, eval_info& info) {
    eval_parameters const& v = eval_values;
    for (int c = white; c <= black; ++c) {
        bitboard own = p.bitboards[c][pawn], enemy = p.bitboards[1 - c][pawn];
        int passed = 0, doubled = 0, isolated = 0, connected = 0;
        score candidates;
        for (int s = 0; s < 64; ++s) {
            if (!has(own, s)) continue;
            int f = file_of(s), r = rank_of(s);
            bool is_doubled = pawn_ahead(own, c, s, f);
            int sentries = 0;
            bool enemy_ahead = false, enemy_on_file = false, neighbour = false, is_connected = false;
            for (int q = 0; q < 64; ++q) {
                int qf = file_of(q), qr = rank_of(q);
                bool ahead = c == white ? qr > r : qr < r;
                if (has(enemy, q) && std::abs(qf - f) <= 1 && ahead) {
                    enemy_ahead = true;
                    ++sentries;
                }
                if (has(enemy, q) && qf == f) enemy_on_file = true;
                if (has(own, q) && std::abs(qf - f) == 1) {
                    neighbour = true;
                    if (std::abs(qr - r) <= 1) is_connected = true;
                }
            }
            passed += !is_doubled && !enemy_ahead;
            doubled += is_doubled;
            isolated += !neighbour;
            connected += is_connected;
            if (!is_doubled && !enemy_ahead) info.passed_pawns |= bit(s);
            if (enemy_ahead && !enemy_on_file) {
                int supporters = 0;
                for (int q = 0; q < 64; ++q) {
                    int qr = c == white ? rank_of(q) : 7 - rank_of(q);
                    int own_rank = c == white ? r : 7 - r;
                    if (has(own, q) && std::abs(file_of(q) - f) == 1 && qr >= 1 && qr <= own_rank)
                        ++supporters;
                }
                if (sentries <= supporters) candidates += v.candidate_passed_pawn;
            }
        }
        info.pawn_structure[c] = candidates + v.passed_pawn * passed + v.doubled_pawn * doubled +
                                 v.connected_pawn * connected + v.isolated_pawn * isolated;
    }
}

inline bitboard king_zone_of(int c, int k) {
    bitboard zone = 0;
    for (int q = 0; q < 64; ++q) {
        if (distance(q, k) != 1) continue;
        zone |= bit(q);
        int r = rank_of(q) + (c == white ? 1 : -1);
        if (on_board(file_of(q), r)) zone |= bit(make_square(file_of(q), r));
    }
    return zone;
}

// True when the defending king on k stops the pawn of colour c on s.
inline bool stops(int c, int s, int k, bool pawn_side_moves) {
    int relative = c == white ? rank_of(s) : 7 - rank_of(s);
    int n = relative == 1 ? 5 : 7 - relative;
    int promotion = make_square(file_of(s), c == white ? 7 : 0);
    if (pawn_side_moves) return distance(k, promotion) <= n;
    for (int q = 0; q < 64; ++q)
        if (distance(q, k) == 1 && (q == s || distance(q, promotion) <= n)) return true;
    return false;
}

inline void pieces_of(position const& p, int c, eval_info& info) {
    eval_parameters const& v = eval_values;
    int o = 1 - c;
    bitboard own = p.bitboards[c][all_pieces];
    bitboard occupancy = own | p.bitboards[o][all_pieces];
    int ek = info.king_square[o];
    bitboard zone = king_zone_of(o, ek);
    for (int s = 0; s < 64; ++s) {
        int t = type_on(p, c, s);
        if (t == none) continue;
        info.king_tropism[c] += v.tropism[t] * (7 - distance(s, ek));
        bitboard a = 0;
        if (t == pawn) {
            a = pawn_hits(c, s);
            if (a & zone & ~own) {
                ++info.king_attackers[c];
                info.king_attack_weight[c] += v.king_attack_by_piece[pawn];
            }
            info.attacks[c][pawn] |= a;
            continue;
        }
        if (t == king) continue;
        if (t == knight) a = leaper(s, knight_steps);
        if (t == bishop || t == queen) a |= slide(s, diagonal_steps, occupancy);
        if (t == rook || t == queen) a |= slide(s, straight_steps, occupancy);
        info.attacks[c][t] |= a;
        if (a & zone) {
            ++info.king_attackers[c];
            info.king_attack_weight[c] += v.king_attack_by_piece[t];
        }
        int n = popcount(a & ~own);
        if (t == knight) info.mobility[c] += v.knight_mobility[n];
        if (t == bishop) info.mobility[c] += v.bishop_mobility[n];
        if (t == rook) info.mobility[c] += v.rook_mobility[n];
        if (t == queen) info.mobility[c] += v.queen_mobility[n];
        int pin = none;
        if (t == bishop || t == queen) pin = pinned_type(p, c, s, diagonal_steps);
        if (pin == none && (t == rook || t == queen)) pin = pinned_type(p, c, s, straight_steps);
        if (pin != none) info.absolute_pins[c] += v.absolute_pin[pin];
        if (t == rook) {
            if (a & p.bitboards[c][rook] & ~bit(s)) info.connected_rooks[c] = v.connected_rooks;
            bool own_pawn = false, enemy_pawn = false;
            for (int r = 0; r < 8; ++r) {
                own_pawn |= has(p.bitboards[c][pawn], make_square(file_of(s), r));
                enemy_pawn |= has(p.bitboards[o][pawn], make_square(file_of(s), r));
            }
            if (!own_pawn)
                info.rooks_on_open_file[c] += enemy_pawn ? v.rooks_on_half_open_file : v.rooks_on_open_file;
        }
    }
    info.attacks[c][all_pieces] = info.attacks[c][pawn] | info.attacks[c][knight] | info.attacks[c][bishop] |
                                  info.attacks[c][rook] | info.attacks[c][queen] |
                                  leaper(info.king_square[c], king_steps);
}

inline void threats_of(position const& p, int c, int stm, eval_info& info) {
    eval_parameters const& v = eval_values;
    int o = 1 - c;
    bitboard own = p.bitboards[c][all_pieces];
    bitboard occupancy = own | p.bitboards[o][all_pieces];
    bitboard const* mine = info.attacks[c];
    bitboard const* theirs = info.attacks[o];
    for (int s = 0; s < 64; ++s) {
        int t = type_on(p, o, s);
        if (t != none && t != king && has(mine[0], s) && !has(theirs[0], s))
            info.hanging_pieces[c] += v.hanging_piece[t];
    }
    for (int s = 0; s < 64; ++s) {
        int t = type_on(p, o, s);
        if (t >= knight && t <= queen && has(mine[pawn], s)) info.threats[c] += v.threat_by_pawn;
        if ((t == rook || t == queen) && has(mine[knight] | mine[bishop], s))
            info.threats[c] += v.threat_by_minor;
        if (t == queen && has(mine[rook], s)) info.threats[c] += v.threat_by_rook;
    }
    if (info.king_attackers[c] >= 2) {
        int k = info.king_square[o];
        int index = 0;
        int relative = o == white ? rank_of(k) : 7 - rank_of(k);
        const int exposure[8] = {0, 1, 4, 10, 12, 12, 12, 12};
        index += exposure[relative] + info.king_attack_weight[c];
        bitboard diagonal = slide(k, diagonal_steps, occupancy),
                 straight = slide(k, straight_steps, occupancy);
        bitboard knight_squares = leaper(k, knight_steps);
        for (int s = 0; s < 64; ++s) {
            bool safe = !has(own, s) && !has(theirs[0], s);
            if (!safe) continue;
            if (has(mine[knight] & knight_squares, s)) index += v.king_check_by_piece[knight];
            if (has(mine[bishop] & diagonal, s)) index += v.king_check_by_piece[bishop];
            if (has(mine[rook] & straight, s)) index += v.king_check_by_piece[rook];
            if (has(mine[queen] & (diagonal | straight), s)) index += v.king_check_by_piece[queen];
        }
        int queen_contact = 0, rook_contact = 0;
        for (int s = 0; s < 64; ++s) {
            if (distance(s, k) != 1 || has(own, s)) continue;
            bool defended =
                has(theirs[pawn] | theirs[knight] | theirs[bishop] | theirs[rook] | theirs[queen], s);
            if (defended) continue;
            if (has(mine[queen], s) && has(mine[pawn] | mine[knight] | mine[bishop] | mine[rook], s))
                ++queen_contact;
            bool orthogonal = file_of(s) == file_of(k) || rank_of(s) == rank_of(k);
            if (orthogonal && has(mine[rook], s) &&
                has(mine[pawn] | mine[knight] | mine[bishop] | mine[queen], s))
                ++rook_contact;
        }
        index += (queen_contact * v.king_melee_attack_by_queen + rook_contact * v.king_melee_attack_by_rook) *
                 (c == stm ? 2 : 1);
        info.king_attack[c] = v.king_attack[std::min(index, 199)];
    }
    if (!p.bitboards[c][pawn] && p.material[c].eg() - p.material[o].eg() <= v.insufficient_material_threshold)
        info.drawishness[c] = score(0, v.drawishness);
    for (int f = 2; f <= 5; ++f)
        for (int r = c == white ? 1 : 4, end = r + 3; r < end; ++r) {
            int s = make_square(f, r);
            if (has(p.bitboards[c][pawn], s) || has(theirs[pawn], s)) continue;
            if (has(mine[0], s) || !has(theirs[0], s)) info.center_control[c] += v.center_control;
        }
}

inline void passed_pawn_races(position const& p, int stm, eval_info& info) {
    eval_parameters const& v = eval_values;
    const int weight[8] = {0, 1, 1, 1, 2, 3, 6, 0};
    for (int c = white; c <= black; ++c) {
        int o = 1 - c;
        for (int s = 0; s < 64; ++s) {
            if (!has(p.bitboards[c][pawn] & info.passed_pawns, s)) continue;
            int relative = c == white ? rank_of(s) : 7 - rank_of(s);
            if (relative == 7) continue;  // no stop square beyond the last rank
            int w = weight[relative];
            if (!stops(c, s, info.king_square[o], stm == c))
                info.unstoppable_pawns[c] += v.rule_of_the_square * w;
            bool free = true;
            for (int rr = relative + 1; rr <= 6; ++rr) {
                int q = make_square(file_of(s), c == white ? rr : 7 - rr);
                if (has(p.bitboards[o][all_pieces], q)) free = false;
                if (has(info.attacks[o][0], q) && !has(info.attacks[c][0], q)) free = false;
            }
            if (free) info.unstoppable_pawns[c] += v.passed_pawn_unhindered * w;
            int stop = make_square(file_of(s), rank_of(s) + (c == white ? 1 : -1));
            info.passed_pawn_bonus[c] += v.passed_pawn_rank[relative] +
                                         v.passer_own_king * (w * distance(stop, info.king_square[c])) +
                                         v.passer_enemy_king * (w * distance(stop, info.king_square[o]));
        }
    }
}

// Fills a zero-filled record the way evaluate_full must.
inline void evaluate_full(position const& p, int stm, eval_info& info) {
    eval_parameters const& v = eval_values;
    for (int c = white; c <= black; ++c)
        for (int s = 0; s < 64; ++s)
            if (has(p.bitboards[c][king], s)) info.king_square[c] = square(s);
    pawn_structure(p, info);
    int pieces[2] = {0, 0};
    for (int c = white; c <= black; ++c) {
        if (popcount(p.bitboards[c][bishop]) >= 2) info.other[c] += v.double_bishop;
        for (int t = knight; t <= king; ++t) pieces[c] += popcount(p.bitboards[c][t]);
        int k = info.king_square[c];
        int relative = c == white ? rank_of(k) : 7 - rank_of(k);
        if (relative <= 1 && file_of(k) != 3 && file_of(k) != 4) {
            int n = 0;
            for (int s = 0; s < 64; ++s) {
                int sr = c == white ? rank_of(s) : 7 - rank_of(s);
                if (has(p.bitboards[c][pawn], s) && std::abs(file_of(s) - file_of(k)) <= 1 &&
                    (sr == 1 || sr == 2))
                    ++n;
            }
            info.pawn_shield[c] = v.pawn_shield * n;
        }
    }
    info.imbalance = v.material_imbalance * (pieces[white] - pieces[black]);
    info.other[stm] += v.side_to_move;
    pieces_of(p, white, info);
    pieces_of(p, black, info);
    threats_of(p, white, stm, info);
    threats_of(p, black, stm, info);
    passed_pawn_races(p, stm, info);
}

}  // namespace reference
