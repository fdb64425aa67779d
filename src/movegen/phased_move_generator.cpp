// Staged move generators: phases, quiet-move scores and list sorting.
#include "movegen/phased_move_generator.h"

#include <algorithm>

#include "eval/eval_values.h"
#include "eval/pst.h"
#include "movegen/legal_moves.h"
#include "movegen/see.h"

int16_t quiet_move_score(position const& p, color side, move const& m) {
    color const e = opponent(side);
    int const promoted = promotion_piece(m);
    int const placed = promoted != none ? promoted : m.piece;
    score s = pst[side][placed][m.target] - pst[side][m.piece][m.source];
    if (m.flags & move_flags::castle) {
        castling_rook_squares const r = castling_rook(m);
        s += pst[side][rook][r.to] - pst[side][rook][r.from];
    }
    if (m.captured_piece != none) {
        s += eval_values.material_values[m.captured_piece];
        s += pst[e][m.captured_piece][captured_square(m)];
    }
    if (promoted != none) s += eval_values.material_values[promoted] - eval_values.material_values[pawn];
    int const material = p.material[white].mg() + p.material[black].mg();
    int32_t v = material >= eval_values.phase_transition_begin ? s.mg() : s.scale(int16_t(material));
    return int16_t(v);
}

int32_t quiet_history_score(quiet_history const& h, move const& m) {
    return 2 * h.butterfly[m.source][m.target] + (*h.one_back)[m.piece][m.target] +
           (*h.two_back)[m.piece][m.target];
}

void sort_moves(move_info* begin, move_info* end) {
    std::sort(begin, end, [](move_info const& a, move_info const& b) { return a.sort_value > b.sort_value; });
}

move_info* phased_move_generator_base::hand_out_hash_move() {
    if (hash_move.piece == none) return nullptr;
    start->mv = hash_move;
    start->sort_value = 0;
    context.cursor = start + 1;
    current = context.cursor;  // nothing upcoming until a list is generated
    return start;
}

void phased_move_generator_base::generate_sorted_captures() {
    context.cursor = start;
    generate_captures(pos, side, context.cursor, map);
    sort_moves(start, context.cursor);
    current = start;
}

void phased_move_generator_base::generate_sorted_non_captures(move_info* base, quiet_history const* history) {
    context.cursor = base;
    current = base;
    generate_non_captures(pos, side, context.cursor, map);
    for (move_info* i = base; i < context.cursor; ++i)
        i->sort_value = history ? quiet_history_score(*history, i->mv) + quiet_move_score(pos, side, i->mv)
                                : quiet_move_score(pos, side, i->mv);
    sort_moves(base, context.cursor);
}

move_info* move_generator::try_killer(move const& killer, move const* other) {
    if (killer.piece == none || killer == hash_move || (other && killer == *other)) return nullptr;
    if (!validate_move(pos, side, killer, map)) return nullptr;
    losing_end->mv = killer;
    losing_end->sort_value = quiet_move_score(pos, side, killer);
    return losing_end;
}

bool move_generator::wins_or_holds(move const& m) const {
    return m.captured_piece >= m.piece || static_exchange_evaluation(pos, side, m) >= 0;
}

move_info* move_generator::next() {
    using ph = move_generator_phase;
    switch (phase) {
        case ph::none_handed_out:
            // The table's move first, unchecked.
            phase = ph::hash_move;
            if (move_info* m = hand_out_hash_move()) return m;
            [[fallthrough]];
        case ph::hash_move:
            generate_sorted_captures();
            phase = ph::captures;
            [[fallthrough]];
        case ph::captures:
            // Captures in victim order; the list ends at the cursor, which the
            // children of the previous move have put back. The hash move has
            // been searched already and the losing ones are moved down to the
            // front of the list (over records already handed out), to wait
            // there for the end without a second exchange test.
            while (current < context.cursor) {
                move_info* m = current++;
                if (m->mv == hash_move) continue;
                if (wins_or_holds(m->mv)) return m;
                *losing_end++ = *m;
            }
            phase = ph::killer_1;
            context.cursor = losing_end + 1;
            current = context.cursor;  // the killers are single moves
            if (!skip_quiets)
                if (move_info* m = try_killer(killers[0], nullptr)) return m;
            [[fallthrough]];
        case ph::killer_1:
            phase = ph::killer_2;
            context.cursor = losing_end + 1;
            if (!skip_quiets)
                if (move_info* m = try_killer(killers[1], &killers[0])) return m;
            [[fallthrough]];
        case ph::killer_2:
            if (skip_quiets) {
                context.cursor = losing_end;
                current = losing_end;
            } else {
                generate_sorted_non_captures(losing_end, history);
            }
            phase = ph::quiet_moves;
            [[fallthrough]];
        case ph::quiet_moves:
            // Quiet moves by score, without the moves already handed out.
            while (current < context.cursor && !skip_quiets) {
                move_info* m = current++;
                if (m->mv == hash_move || m->mv == killers[0] || m->mv == killers[1]) continue;
                return m;
            }
            context.cursor = losing_end;
            current = start;
            phase = ph::bad_captures;
            [[fallthrough]];
        case ph::bad_captures:
            if (current < context.cursor) return current++;
            phase = ph::exhausted;
            [[fallthrough]];
        default:
            return nullptr;
    }
}

move_info* qsearch_move_generator::next() {
    using ph = qsearch_generator_phase;
    switch (phase) {
        case ph::none_handed_out:
            phase = ph::hash_move;
            if (move_info* m = hand_out_hash_move()) return m;
            [[fallthrough]];
        case ph::hash_move:
            generate_sorted_captures();
            phase = ph::captures;
            [[fallthrough]];
        case ph::captures:
            // Losing captures are skipped at null-window nodes out of check;
            // a capture of an equal or bigger piece needs no exchange test.
            while (current < context.cursor) {
                move_info* m = current++;
                if (m->mv == hash_move) continue;
                if (map.in_check() || is_pv_node || m->mv.captured_piece >= m->mv.piece ||
                    static_exchange_evaluation(pos, side, m->mv) >= 0)
                    return m;
            }
            // In check every capture has been handed out, so the evasions are
            // written over them. Out of check the non-captures go behind the
            // captures: a capture skipped above stays in the list, which tells
            // the search that the node had a legal move.
            if (map.in_check()) {
                generate_sorted_non_captures(start);
                phase = ph::evasions;
                return next_evasion();
            }
            if (!with_quiet_checks) {
                phase = ph::exhausted;
                return nullptr;
            }
            current = context.cursor;
            generate_non_captures(pos, side, context.cursor, map);
            phase = ph::quiet_checks;
            [[fallthrough]];
        case ph::quiet_checks:
            while (current < context.cursor) {
                move_info* m = current++;
                int const promoted = promotion_piece(m->mv);
                if (promoted != none ? promoted != queen : !gives_check(pos, side, m->mv)) continue;
                if (static_exchange_evaluation(pos, side, m->mv) >= 0) return m;
            }
            phase = ph::exhausted;
            return nullptr;
        case ph::evasions:
            return next_evasion();
        default:
            return nullptr;
    }
}

move_info* qsearch_move_generator::next_evasion() {
    while (current < context.cursor) {
        move_info* m = current++;
        if (m->mv == hash_move) continue;
        return m;
    }
    phase = qsearch_generator_phase::exhausted;
    return nullptr;
}
