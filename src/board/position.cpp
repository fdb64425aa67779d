// Setting up positions, copy-make move application and the pin/check map.
#include "board/position.h"

#include <cstring>

#include "board/bitboard.h"
#include "board/zobrist.h"
#include "eval/eval_values.h"
#include "eval/pst.h"

namespace {

// Union of pawn_attacks of the colour's pawns, by shifting the whole set
// (the same squares as looking every pawn up one by one).
inline bitboard pawn_attack_set(bitboard pawns, color c) {
    if (c == white) return ((pawns & ~file_mask(0)) << 7) | ((pawns & ~file_mask(7)) << 9);
    return ((pawns & ~file_mask(0)) >> 9) | ((pawns & ~file_mask(7)) >> 7);
}

// Clears the right tied to a rook corner square of colour c, if sq is one.
inline void clear_rook_corner_right(position& p, color c, int sq) {
    if (sq == castle_rook_squares[0][c])
        p.castle[c] &= 5;
    else if (sq == castle_rook_squares[1][c])
        p.castle[c] &= 6;
}

// Moves king and rook for a castling move of colour c; returns the
// piece-square change from c's view.
score apply_castle(position& p, move const& m, color c) {
    castling_rook_squares const r = castling_rook(m);
    bitboard king_change = bit(m.source) | bit(m.target);
    bitboard rook_change = bit(r.from) | bit(r.to);
    bitboard* own = p.bitboards[c];
    own[king] ^= king_change;
    own[rook] ^= rook_change;
    own[all_pieces] ^= king_change | rook_change;
    p.can_en_passant = 0;
    p.castle[c] = castled;
    return pst[c][king][m.target] - pst[c][king][m.source] + pst[c][rook][r.to] - pst[c][rook][r.from];
}

// Removes the piece colour c captures with m (on the target, or behind it for
// en passant) and returns the change of c's score; clears the right of a
// captured corner rook and keeps the enemy's pawn data for a captured pawn.
score remove_captured(position& p, move const& m, color c) {
    color const e = opponent(c);
    bitboard* const their = p.bitboards[e];
    int const taken = m.captured_piece;
    int const taken_sq = captured_square(m);
    bitboard const taken_bit = bit(taken_sq);
    their[taken] &= ~taken_bit;
    their[all_pieces] &= ~taken_bit;
    if (taken == rook) clear_rook_corner_right(p, e, taken_sq);
    if (taken == pawn) {
        their[pawn_control] = pawn_attack_set(their[pawn], e);
        p.pawn_hash ^= zobrist::pawn_structure[e][taken_sq];
    }
    score const value = eval_values.material_values[taken];
    p.material[e] -= value;
    return value + pst[e][taken][taken_sq];
}

}  // namespace

void init_board(position& p) {
    p.castle[white] = p.castle[black] = castle_kingside | castle_queenside;
    p.can_en_passant = 0;
    bitboard* w = p.bitboards[white];
    bitboard* b = p.bitboards[black];
    w[pawn] = rank_mask(1);
    w[knight] = bit(1) | bit(6);
    w[bishop] = bit(2) | bit(5);
    w[rook] = bit(0) | bit(7);
    w[queen] = bit(3);
    w[king] = bit(4);
    for (int t = pawn; t <= king; ++t) b[t] = t == pawn ? w[pawn] << 40 : w[t] << 56;
    init_bitboards(p);
    init_derived_values(p);
}

void init_bitboards(position& p) {
    for (int c = white; c <= black; ++c) {
        bitboard* bb = p.bitboards[c];
        bb[all_pieces] = bb[pawn] | bb[knight] | bb[bishop] | bb[rook] | bb[queen] | bb[king];
        bb[pawn_control] = pawn_attack_set(bb[pawn], color(c));
    }
}

void init_derived_values(position& p) {
    p.material[white] = p.material[black] = score();
    score piece_squares[2];
    p.pawn_hash = 0;
    for (int c = white; c <= black; ++c) {
        for (int t = pawn; t <= king; ++t) {
            for (bitboard b = p.bitboards[c][t]; b; b &= b - 1) {
                int sq = bitscan(b);
                if (t != king) p.material[c] += eval_values.material_values[t];
                piece_squares[c] += pst[c][t][sq];
                if (t == pawn) p.pawn_hash ^= zobrist::pawn_structure[c][sq];
            }
        }
    }
    p.base_eval = p.material[white] - p.material[black] + piece_squares[white] - piece_squares[black];
}

pieces get_piece_on_square(position const& p, color c, int sq) {
    bitboard const* bb = p.bitboards[c];
    bitboard b = bit(sq);
    if (!(bb[all_pieces] & b)) return none;
    for (int t = pawn; t < king; ++t)
        if (bb[t] & b) return pieces(t);
    return king;
}

namespace {

// apply_move for a mover colour known at compile time, so that every colour
// index (piece sets, tables, rights, the sign of base_eval) is a constant.
template <color c>
void apply_move_of(position& p, move const& m) {
    score d;  // piece-square and material change from c's view

    if (m.flags & move_flags::castle) {
        d = apply_castle(p, m, c);
    } else {
        bitboard* const own = p.bitboards[c];
        score const(*const own_pst)[64] = pst[c];
        int const from = m.source, to = m.target;
        int const piece = m.piece;
        int const promoted = promotion_piece(m);
        int const placed = promoted ? promoted : piece;  // the piece type that lands on the target
        bitboard const from_bit = bit(from), to_bit = bit(to);

        own[piece] ^= from_bit;
        own[placed] |= to_bit;
        own[all_pieces] = (own[all_pieces] ^ from_bit) | to_bit;
        d = own_pst[placed][to] - own_pst[piece][from];

        if (m.captured_piece != none) d += remove_captured(p, m, c);

        p.can_en_passant = (m.flags & move_flags::pawn_double_move) ? uint8_t(passed_over_square(m)) : 0;

        if (promoted) {
            score const gain = eval_values.material_values[promoted] - eval_values.material_values[pawn];
            p.material[c] += gain;
            d += gain;
        }

        if (piece == pawn) {
            own[pawn_control] = pawn_attack_set(own[pawn], c);
            p.pawn_hash ^= zobrist::pawn_structure[c][from];
            if (!promoted) p.pawn_hash ^= zobrist::pawn_structure[c][to];
        } else if (piece == rook) {
            clear_rook_corner_right(p, c, from);
        } else if (piece == king) {
            p.castle[c] &= castled;
        }
    }

    if constexpr (c == white)
        p.base_eval += d;
    else
        p.base_eval -= d;
}

}  // namespace

void apply_move(position& p, move const& m, color c) {
    if (c == white)
        apply_move_of<white>(p, m);
    else
        apply_move_of<black>(p, m);
}

void build_check_map(check_map& map, position const& p, color c) {
    color e = opponent(c);
    bitboard const* own = p.bitboards[c];
    bitboard const* their = p.bitboards[e];
    std::memset(map.data, 0, 64);
    int k = bitscan(own[king]);
    bitboard const enemies = their[all_pieces];

    // Only the nearest enemy piece of a line from the king can check or pin
    // along it, and only when it moves along that kind of line (a pawn next
    // to the king only when it attacks the king's square). So each enemy
    // slider on one of the king's lines is tried with the squares between
    // the two: no enemy piece there, at most one own piece. Walking these few
    // pieces replaces scanning all eight directions.
    bitboard sliders = (orthogonal_lines[k] & (their[rook] | their[queen])) |
                       (diagonal_lines[k] & (their[bishop] | their[queen])) |
                       (pawn_attacks[c][k] & their[pawn]);
    for (; sliders; sliders &= sliders - 1) {
        int const sq = bitscan(sliders);
        bitboard const line = between[k][sq];
        if (line & enemies) continue;
        bitboard const blockers = line & own[all_pieces];
        if (blockers & (blockers - 1)) continue;
        uint8_t const value = attacker_mark(sq);
        map[sq] = value;
        for (bitboard b = line; b; b &= b - 1) map[bitscan(b)] = value;
        if (!blockers) map[k] = map[k] ? double_check_mark : value;
    }

    for (bitboard b = knight_attacks[k] & their[knight]; b; b &= b - 1) {
        int sq = bitscan(b);
        uint8_t value = attacker_mark(sq);
        map[sq] = value;
        map[k] = map[k] ? double_check_mark : value;
    }
    map[check_map::check_byte] = map[k];
}
