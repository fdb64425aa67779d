// Strictly legal move generation by check maps: full lists, captures only, non-captures only.
#include "movegen/legal_moves.h"

#include <emmintrin.h>

#include <cstddef>
#include <cstring>

#include "board/bitboard.h"
#include "eval/eval_values.h"

namespace {

// add() writes a move as two words; this is the layout it relies on.
static_assert(offsetof(move, flags) == 0 && offsetof(move, piece) == 4 && offsetof(move, source) == 8 &&
                  offsetof(move, target) == 9 && offsetof(move, captured_piece) == 12 && sizeof(move) == 16,
              "move record layout");

// Which moves one run of the generator produces. The three lists share one
// generator so that the legality rules exist exactly once.
enum class gen_kind { all, captures, non_captures };

// Squares whose check-map byte equals v: four 16-byte compares.
inline bitboard squares_marked(check_map const& map, uint8_t v) {
    __m128i const key = _mm_set1_epi8(char(v));
    bitboard result = 0;
    for (int i = 0; i < 4; ++i) {
        __m128i const bytes = _mm_loadu_si128(reinterpret_cast<__m128i const*>(map.data + 16 * i));
        result |= bitboard(uint16_t(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, key)))) << (16 * i);
    }
    return result;
}

// The enemy piece code of every square as three bit planes, so that the
// captured piece of a target is read without branches (0 on empty squares).
struct victim_planes {
    bitboard plane0, plane1, plane2;

    explicit victim_planes(bitboard const* e)
        : plane0(e[pawn] | e[bishop] | e[queen]),
          plane1(e[knight] | e[bishop] | e[king]),
          plane2(e[rook] | e[queen] | e[king]) {}

    int at(int sq) const {
        return int((plane0 >> sq) & 1) | int((plane1 >> sq) & 1) << 1 | int((plane2 >> sq) & 1) << 2;
    }
};

// The generator for side C producing the moves of kind K. Order: king moves,
// castling (queen side first), then, unless in double check, pawns (per pawn:
// captures, en passant, push, double push), queens, rooks, bishops, knights;
// every bitboard is walked from its lowest square. Legality of non-king moves
// comes from the check map: in check a move must land on the check line, a
// pinned piece must stay on its pin ray; both are turned into target masks
// once per piece rather than tested per move.
template <color C, gen_kind K>
class generator {
public:
    generator(position const& p, check_map const& map, move_info* cursor)
        : p_(p),
          map_(map),
          cursor_(cursor),
          own_(p.bitboards[C][all_pieces]),
          enemy_(p.bitboards[E][all_pieces]),
          occupied_(own_ | enemy_),
          enemy_diagonal_(p.bitboards[E][bishop] | p.bitboards[E][queen]),
          enemy_straight_(p.bitboards[E][rook] | p.bitboards[E][queen]),
          king_square_(bitscan(p.bitboards[C][king])),
          check_(map.check()),
          victims_(p.bitboards[E]),
          values_(eval_values.mg_material_values),
          first_(cursor) {}

    // Generates the list; with any_will_do the generation stops after the
    // first kind of move (king, castling, pawn, queen ...) that has one.
    template <bool any_will_do = false>
    move_info* run() {
        auto enough = [this] { return any_will_do && cursor_ != first_; };
        king_moves();
        if (enough()) return cursor_;
        if constexpr (K != gen_kind::captures) {
            if (check_ == 0) castling();
        }
        if (enough() || (check_ & double_check_bit)) return cursor_;
        // In single check a non-king move must end on a square of the check line.
        check_line_ = check_ ? squares_marked(map_, check_) : ~bitboard(0);
        pawn_moves();
        if (enough()) return cursor_;
        piece_moves(queen, [](int s, bitboard occ) { return queen_attacks(s, occ); });
        if (enough()) return cursor_;
        piece_moves(rook, [](int s, bitboard occ) { return rook_attacks(s, occ); });
        if (enough()) return cursor_;
        piece_moves(bishop, [](int s, bitboard occ) { return bishop_attacks(s, occ); });
        if (enough()) return cursor_;
        piece_moves(knight, [](int s, bitboard) { return knight_attacks[s]; });
        return cursor_;
    }

    // En passant by the pawn on `from` onto the en-passant square `to`, with
    // the enemy pawn known to stand behind it: the check-map tests, then the
    // discovered attacks the map cannot see because its rays stop at the
    // enemy pawn: along the rank through both pawns, and along a diagonal
    // through the captured pawn's square. validate_move uses it too.
    bool en_passant_legal(int from, int to) const {
        int const victim_square = to - up;  // one rank behind `to`: en_passant_victim(from, to)
        uint8_t const at_from = map_[from];
        if (check_) {
            if (at_from || (map_[to] != check_ && check_ != attacker_mark(victim_square))) return false;
        } else if (at_from && at_from != map_[to]) {
            return false;
        }
        bitboard const both_removed = occupied_ & ~bit(from) & ~bit(victim_square);
        if (rank_of(king_square_) == rank_of(from)) {
            int const dir = file_of(from) > file_of(king_square_) ? east : west;
            if (ray_attacks(king_square_, dir, both_removed) & both_removed & enemy_straight_) return false;
        }
        return !(bishop_attacks(king_square_, both_removed | bit(to)) & enemy_diagonal_);
    }

private:
    static constexpr color E = opponent(C);
    static constexpr int up = C == white ? 8 : -8;
    static constexpr bitboard promotion_rank = rank_mask(C == white ? 6 : 1);
    static constexpr bitboard double_step_rank = rank_mask(C == white ? 2 : 5);  // after the first step
    static constexpr bitboard en_passant_rank = rank_mask(C == white ? 5 : 2);
    static constexpr int home = king_home_square(C);

    // Target squares this kind of list takes, before legality.
    bitboard wanted_targets() const {
        if constexpr (K == gen_kind::all) return ~own_;
        if constexpr (K == gen_kind::captures) return enemy_;
        return ~occupied_;
    }

    static bitboard forward(bitboard b) { return C == white ? b << 8 : b >> 8; }
    static bitboard backward(bitboard b) { return C == white ? b >> 8 : b << 8; }
    // Squares from which a pawn of side C attacks a square of b.
    static bitboard pawn_attacks_of(bitboard b) {
        bitboard const back = backward(b);
        return ((back & ~file_mask(7)) << 1) | ((back & ~file_mask(0)) >> 1);
    }

    int victim(int sq) const { return K == gen_kind::non_captures ? int(none) : victims_.at(sq); }

    // Writes the move as two 64-bit words (flags and piece; source, target
    // and captured piece), which is cheaper than five narrow stores. A
    // capture's sort value is the victim's worth times 32 less the mover's
    // (en passant, pawn takes pawn, gives 31 pawns).
    void add(uint8_t flags, int piece, int from, int to, int captured) {
        uint64_t const head = uint64_t(flags) | uint64_t(uint32_t(piece)) << 32;
        uint64_t const tail = uint64_t(from) | uint64_t(to) << 8 | uint64_t(uint32_t(captured)) << 32;
        char* const record = reinterpret_cast<char*>(&cursor_->mv);
        std::memcpy(record, &head, 8);
        std::memcpy(record + 8, &tail, 8);
        if constexpr (K == gen_kind::captures) cursor_->sort_value = values_[captured] * 32 - values_[piece];
        ++cursor_;
    }

    // Queen, rook, bishop, knight promotions, in that order.
    void add_promotions(int from, int to, int captured) {
        for (int piece = queen; piece >= knight; --piece)
            add(promotion_flag(piece), pawn, from, to, captured);
    }

    // Enemy pawn, knight or slider attack on sq with the given occupancy.
    bool attacked(int sq, bitboard occupancy) const {
        return (pawn_attacks[C][sq] & p_.bitboards[E][pawn]) ||
               (knight_attacks[sq] & p_.bitboards[E][knight]) ||
               (bishop_attacks(sq, occupancy) & enemy_diagonal_) ||
               (rook_attacks(sq, occupancy) & enemy_straight_);
    }

    // The squares a non-king piece on `from` may legally move to: all of them
    // when it is free, the check line in check, its pin ray when pinned (a
    // pinned piece never answers a check).
    bitboard legal_targets(int from) const {
        uint8_t const pin = map_[from];
        if (pin == 0) return check_line_;
        if (check_) return 0;
        return squares_marked(map_, pin);
    }

    void king_moves() {
        bitboard targets =
            king_attacks[king_square_] & wanted_targets() & ~king_attacks[bitscan(p_.bitboards[E][king])];
        bitboard const without_king = occupied_ & ~bit(king_square_);
        for (; targets; targets &= targets - 1) {
            int const to = bitscan(targets);
            if (!attacked(to, without_king)) add(0, king, king_square_, to, victim(to));
        }
    }

    // Castling needs the right, the king on its home square and the rook on
    // its corner (a right the board contradicts is not played), empty squares
    // between them, and the king's square, the square it passes and its
    // target unattacked; the caller has checked that the king is not in check.
    void castling() {
        int16_t const rights = p_.castle[C];
        if (!(rights & (castle_kingside | castle_queenside)) || king_square_ != home) return;
        bitboard const enemy_king_reach = king_attacks[bitscan(p_.bitboards[E][king])];
        bitboard const rooks = p_.bitboards[C][rook];
        bitboard const without_king = occupied_ & ~bit(home);
        if ((rights & castle_queenside) && (rooks & bit(castle_rook_squares[0][C])) &&
            !(occupied_ & (bit(home - 1) | bit(home - 2) | bit(home - 3))) &&
            !(enemy_king_reach & bit(home - 2)) && !attacked(home - 1, occupied_) &&
            !attacked(home - 2, without_king))
            add(move_flags::castle, king, home, home - 2, none);
        if ((rights & castle_kingside) && (rooks & bit(castle_rook_squares[1][C])) &&
            !(occupied_ & (bit(home + 1) | bit(home + 2))) && !(enemy_king_reach & bit(home + 2)) &&
            !attacked(home + 1, occupied_) && !attacked(home + 2, without_king))
            add(move_flags::castle, king, home, home + 2, none);
    }

    // Pawns, one at a time in square order. The pushes of all pawns are found
    // at once as sets of sources; a pawn that is pinned or may capture takes
    // the full per-pawn path, the others only look up their pushes.
    void pawn_moves() {
        int const ep = p_.can_en_passant;
        bitboard const pawns = p_.bitboards[C][pawn];
        bitboard push_from = 0, double_from = 0, capturers = 0, ep_target = 0;
        if constexpr (K != gen_kind::captures) {
            bitboard const one = forward(pawns) & ~occupied_;
            push_from = backward(one & check_line_);
            double_from = backward(backward(forward(one & double_step_rank) & ~occupied_ & check_line_));
        }
        if constexpr (K != gen_kind::non_captures) {
            // Only a real en-passant square counts: on the right rank, empty,
            // with the enemy pawn that made the double step in front of it.
            if ((bit(ep) & en_passant_rank & ~occupied_) && (p_.bitboards[E][pawn] & bit(ep - up)))
                ep_target = bit(ep);
            capturers = pawns & pawn_attacks_of(enemy_ | ep_target);
        }
        for (bitboard b = pawns; b; b &= b - 1) {
            int const from = bitscan(b);
            bitboard const source = bit(from);
            if (!(capturers & source) && map_[from] == 0) {
                if (push_from & source) add_push(from);
                if (double_from & source) add(move_flags::pawn_double_move, pawn, from, from + 2 * up, none);
                continue;
            }
            bitboard const legal = legal_targets(from);
            if constexpr (K != gen_kind::non_captures) {
                bitboard const reach = pawn_attacks[C][from];
                for (bitboard t = reach & enemy_ & legal; t; t &= t - 1) {
                    int const to = bitscan(t);
                    if (source & promotion_rank)
                        add_promotions(from, to, victims_.at(to));
                    else
                        add(0, pawn, from, to, victims_.at(to));
                }
                if ((reach & ep_target) && en_passant_legal(from, ep))
                    add(move_flags::enpassant, pawn, from, ep, pawn);
            }
            if constexpr (K != gen_kind::captures) {
                if ((push_from & source) && (legal & bit(from + up))) add_push(from);
                if ((double_from & source) && (legal & bit(from + 2 * up)))
                    add(move_flags::pawn_double_move, pawn, from, from + 2 * up, none);
            }
        }
    }

    // The single push of the pawn on `from`: four promotions or one move.
    void add_push(int from) {
        if (bit(from) & promotion_rank)
            add_promotions(from, from + up, none);
        else
            add(0, pawn, from, from + up, none);
    }

    template <typename attacks_fn>
    void piece_moves(int piece, attacks_fn attacks) {
        bitboard const wanted = wanted_targets();
        for (bitboard set = p_.bitboards[C][piece]; set; set &= set - 1) {
            int const from = bitscan(set);
            bitboard t = attacks(from, occupied_) & wanted & legal_targets(from);
            if (K == gen_kind::all && !(t & enemy_)) {
                // Only quiet targets: no captured piece to look up.
                for (; t; t &= t - 1) add(0, piece, from, bitscan(t), none);
                continue;
            }
            for (; t; t &= t - 1) {
                int const to = bitscan(t);
                add(0, piece, from, to, victim(to));
            }
        }
    }

    position const& p_;
    check_map const& map_;
    move_info* cursor_;
    bitboard const own_, enemy_, occupied_, enemy_diagonal_, enemy_straight_;
    int const king_square_;
    uint8_t const check_;
    victim_planes const victims_;
    int16_t const* const values_;
    move_info* const first_;  // where this run's list starts
    bitboard check_line_ = 0;
};

template <gen_kind K>
void generate(position const& p, color side, move_info*& cursor, check_map const& map) {
    if (side == white)
        cursor = generator<white, K>(p, map, cursor).run();
    else
        cursor = generator<black, K>(p, map, cursor).run();
}

}  // namespace

void generate_legal_moves(position const& p, color side, move_info*& cursor, check_map const& map) {
    generate<gen_kind::all>(p, side, cursor, map);
}

void generate_captures(position const& p, color side, move_info*& cursor, check_map const& map) {
    generate<gen_kind::captures>(p, side, cursor, map);
}

void generate_non_captures(position const& p, color side, move_info*& cursor, check_map const& map) {
    generate<gen_kind::non_captures>(p, side, cursor, map);
}

bool has_legal_non_capture(position const& p, color side, move_info* scratch, check_map const& map) {
    if (side == white)
        return generator<white, gen_kind::non_captures>(p, map, scratch).run<true>() != scratch;
    return generator<black, gen_kind::non_captures>(p, map, scratch).run<true>() != scratch;
}

bool is_square_attacked(position const& p, color side, int sq, int vacated) {
    bitboard const* e = p.bitboards[opponent(side)];
    bitboard const occupancy =
        (p.bitboards[white][all_pieces] | p.bitboards[black][all_pieces]) & ~bit(vacated);
    return (pawn_attacks[side][sq] & e[pawn]) || (knight_attacks[sq] & e[knight]) ||
           (bishop_attacks(sq, occupancy) & (e[bishop] | e[queen])) ||
           (rook_attacks(sq, occupancy) & (e[rook] | e[queen]));
}

bool gives_check(position const& p, color side, move const& m) {
    color const other = opponent(side);
    int const king_sq = bitscan(p.bitboards[other][king]);
    if (m.flags & (move_flags::castle | move_flags::enpassant)) {
        position child = p;
        apply_move(child, m, side);
        return is_square_attacked(child, other, king_sq, king_sq);
    }
    bitboard const* own = p.bitboards[side];
    bitboard const from = bit(m.source), to = bit(m.target);
    bitboard const occupancy =
        ((p.bitboards[white][all_pieces] | p.bitboards[black][all_pieces]) & ~from) | to;
    int const placed = promotion_piece(m) != none ? promotion_piece(m) : m.piece;
    // A pawn or knight from its new square.
    bitboard const king_bit = bit(king_sq);
    if (placed == pawn && (pawn_attacks[side][m.target] & king_bit)) return true;
    if (placed == knight && (knight_attacks[m.target] & king_bit)) return true;
    // Every slider, the moved one on its new square: a direct check by a
    // slider or one uncovered by the move.
    bitboard diagonal = (own[bishop] | own[queen]) & ~from;
    bitboard straight = (own[rook] | own[queen]) & ~from;
    if (placed == bishop || placed == queen) diagonal |= to;
    if (placed == rook || placed == queen) straight |= to;
    return (bishop_attacks(king_sq, occupancy) & diagonal) || (rook_attacks(king_sq, occupancy) & straight);
}

namespace {

// The en-passant part of validate_move: the capture must fit this
// position's en-passant square and pawns, then pass the generator's test.
bool en_passant_valid(position const& p, color side, move const& m, check_map const& map) {
    if (m.piece != pawn || m.captured_piece != pawn || m.target != p.can_en_passant || p.can_en_passant == 0)
        return false;
    bitboard const* const their = p.bitboards[opponent(side)];
    int const from = m.source, to = m.target;
    bitboard const occupied = p.bitboards[white][all_pieces] | p.bitboards[black][all_pieces];
    if (!(their[pawn] & bit(en_passant_victim(from, to))) || (occupied & bit(to))) return false;
    if (!(pawn_attacks[side][from] & bit(to))) return false;
    if (side == white) return generator<white, gen_kind::all>(p, map, nullptr).en_passant_legal(from, to);
    return generator<black, gen_kind::all>(p, map, nullptr).en_passant_legal(from, to);
}

// The castling part of validate_move: right, rook, empty path, safe squares.
bool castling_legal(position const& p, color side, move const& m, check_map const& map) {
    int const home = king_home_square(side);
    bool const kingside = m.target == home + 2;
    if (map.in_check() || m.source != home || (!kingside && m.target != home - 2)) return false;
    if (!(p.castle[side] & (kingside ? castle_kingside : castle_queenside))) return false;
    if (!(p.bitboards[side][rook] & bit(castle_rook_squares[kingside][side]))) return false;
    bitboard const occupied = p.bitboards[white][all_pieces] | p.bitboards[black][all_pieces];
    bitboard const path =
        kingside ? bit(home + 1) | bit(home + 2) : bit(home - 1) | bit(home - 2) | bit(home - 3);
    if (occupied & path) return false;
    if (kingside) return !is_square_attacked(p, side, home + 1, home + 1);
    return !is_square_attacked(p, side, home - 1, home - 1) &&
           !is_square_attacked(p, side, home - 2, home - 2);
}

}  // namespace

namespace {
// Whether a pawn move's squares and flags fit a pawn of side: one step
// forward, two from its first rank (flagged), or a diagonal step that
// captures; a promotion exactly when it reaches the last rank.
bool pawn_move_shape_valid(color side, move const& m) {
    int const forward = side == white ? 8 : -8;
    int const step = int(m.target) - int(m.source);
    bool const last_rank = rank_of(m.target) == (side == white ? 7 : 0);
    if ((promotion_piece(m) != none) != last_rank) return false;
    if (m.flags & move_flags::pawn_double_move)
        return m.captured_piece == none && step == 2 * forward &&
               rank_of(m.source) == (side == white ? 1 : 6);
    if (m.captured_piece != none) return (pawn_attacks[side][m.source] & bit(m.target)) != 0;
    return step == forward;
}

// Whether the flags can belong to a move of m's piece: castling for the king
// alone, the pawn's flags for pawns alone and never two of them at once.
bool flags_fit_piece(move const& m) {
    uint8_t const f = m.flags;
    if (m.piece == king) return f == 0 || f == move_flags::castle;
    if (m.piece != pawn) return f == 0;
    if (f & move_flags::castle) return false;
    if (f & move_flags::enpassant) return f == move_flags::enpassant;
    if (f & move_flags::pawn_double_move) return f == move_flags::pawn_double_move;
    return true;
}
}  // namespace

bool validate_move(position const& p, color side, move const& m, check_map const& map) {
    if (m.piece < pawn || m.piece > king || m.source > 63 || m.target > 63) return false;
    if (!flags_fit_piece(m)) return false;
    color const e = opponent(side);
    if (!(p.bitboards[side][m.piece] & bit(m.source)) || (p.bitboards[side][all_pieces] & bit(m.target)))
        return false;
    if (m.piece == king) {
        if (!(m.flags & move_flags::castle) && !(king_attacks[m.source] & bit(m.target))) return false;
        if (m.captured_piece != get_piece_on_square(p, e, m.target)) return false;
        if (king_attacks[bitscan(p.bitboards[e][king])] & bit(m.target)) return false;
        if ((m.flags & move_flags::castle) && !castling_legal(p, side, m, map)) return false;
        return !is_square_attacked(p, side, m.target, m.source);
    }
    if (map.double_check()) return false;
    if (m.flags & move_flags::enpassant) return en_passant_valid(p, side, m, map);
    if (m.captured_piece != get_piece_on_square(p, e, m.target)) return false;
    uint8_t const check = map.check();
    if (check) {
        if (map[m.source] || map[m.target] != check) return false;
    } else if (map[m.source] && map[m.source] != map[m.target]) {
        return false;
    }
    bitboard const occupied = p.bitboards[white][all_pieces] | p.bitboards[black][all_pieces];
    switch (m.piece) {
        case pawn:
            return pawn_move_shape_valid(side, m) &&
                   (!(m.flags & move_flags::pawn_double_move) || !(occupied & bit(passed_over_square(m))));
        case knight:
            return (knight_attacks[m.source] & bit(m.target)) != 0;
        case bishop:
            return (bishop_attacks(m.source, occupied) & bit(m.target)) != 0;
        case rook:
            return (rook_attacks(m.source, occupied) & bit(m.target)) != 0;
        default:
            return (queen_attacks(m.source, occupied) & bit(m.target)) != 0;
    }
}
