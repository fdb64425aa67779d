// Static exchange evaluation: swap list over the least valuable attackers.
#include "movegen/see.h"

#include <algorithm>

#include "board/bitboard.h"
#include "eval/eval_values.h"

namespace {

// Every piece of either colour attacking sq with the given occupancy.
bitboard attackers_of(position const& p, int sq, bitboard occupancy) {
    bitboard const* w = p.bitboards[white];
    bitboard const* b = p.bitboards[black];
    bitboard rooks_queens = w[rook] | w[queen] | b[rook] | b[queen];
    bitboard bishops_queens = w[bishop] | w[queen] | b[bishop] | b[queen];
    return (king_attacks[sq] & (w[king] | b[king])) | (knight_attacks[sq] & (w[knight] | b[knight])) |
           (pawn_attacks[black][sq] & w[pawn]) | (pawn_attacks[white][sq] & b[pawn]) |
           (rook_attacks(sq, occupancy) & rooks_queens & occupancy) |
           (bishop_attacks(sq, occupancy) & bishops_queens & occupancy);
}

}  // namespace

int static_exchange_evaluation(position const& p, color side, move const& m) {
    int const target = m.target;
    int16_t const* value = eval_values.mg_material_values;
    bitboard occupancy = p.bitboards[white][all_pieces] | p.bitboards[black][all_pieces];
    bitboard attackers = attackers_of(p, target, occupancy);
    bitboard const rooks_queens = p.bitboards[white][rook] | p.bitboards[white][queen] |
                                  p.bitboards[black][rook] | p.bitboards[black][queen];
    bitboard const bishops_queens = p.bitboards[white][bishop] | p.bitboards[white][queen] |
                                    p.bitboards[black][bishop] | p.bitboards[black][queen];

    // One entry per capture; every capture removes a piece, so 65 always suffice.
    int gain[65];
    int d = 0;
    gain[0] = value[m.captured_piece];
    int on_target = promotion_piece(m) != none ? int(pawn) : m.piece;
    occupancy &= ~bit(m.source);
    attackers &= ~bit(m.source);

    color to_capture = opponent(side);
    for (;;) {
        // Sliders behind the pieces that have left their squares join in.
        attackers |= rook_attacks(target, occupancy) & rooks_queens & occupancy;
        attackers |= bishop_attacks(target, occupancy) & bishops_queens & occupancy;
        bitboard own = attackers & p.bitboards[to_capture][all_pieces];
        if (!own) break;
        int piece = pawn;
        while (!(own & p.bitboards[to_capture][piece])) ++piece;
        int from = bitscan(own & p.bitboards[to_capture][piece]);
        ++d;
        gain[d] = value[on_target] - gain[d - 1];
        on_target = piece;
        occupancy &= ~bit(from);
        attackers &= ~bit(from);
        to_capture = opponent(to_capture);
    }
    while (d > 0) {
        gain[d - 1] = std::min(gain[d - 1], -gain[d]);
        --d;
    }
    return gain[0];
}
