// Principal-variation alpha-beta search and quiescence search.
//
// The full-width search orders its moves with the thread's history, prunes
// hopeless nodes and moves near the leaves (reverse futility, null move,
// move-count, futility and exchange pruning), reduces late moves by the
// logarithms of depth and move number, and extends checks. The quiescence
// search resolves captures (and every evasion in check) below the leaves,
// and at its first ply the quiet checks and queen promotions.
#include "search/search.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "board/zobrist.h"
#include "eval/eval_values.h"
#include "eval/evaluate.h"
#include "eval/pawn_hash.h"
#include "movegen/legal_moves.h"
#include "movegen/phased_move_generator.h"
#include "movegen/see.h"
#include "search/transposition_table.h"

void flush_node_counts(search_context& ctx) {
    ctx.shared->full_width_nodes.fetch_add(ctx.pending_full_width, std::memory_order_relaxed);
    ctx.shared->quiescence_nodes.fetch_add(ctx.pending_quiescence, std::memory_order_relaxed);
    ctx.pending_full_width = 0;
    ctx.pending_quiescence = 0;
}

namespace {

// Depths count sixths of a ply.
constexpr int one_ply = 6;
// A node below this depth is a leaf: the quiescence search takes it.
constexpr int min_full_width_depth = 47;
// Internal iterative deepening: from this depth, two plies shallower.
constexpr int iid_min_depth = 71;
constexpr int iid_reduction = 12;

// Pruning near the leaves, by the plies left at the node. Margins are in
// centipawns.
constexpr int reverse_futility_max_plies = 7;
constexpr int reverse_futility_margin = 85;  // per ply
constexpr int null_move_verify_plies = 12;   // from here a null-move cutoff is checked by a real search
constexpr int futility_max_plies = 7;
constexpr int futility_base = 100;
constexpr int futility_per_ply = 90;
constexpr int move_count_max_plies = 8;
constexpr int see_prune_max_plies = 8;
constexpr int see_quiet_margin = 25;    // times plies squared
constexpr int see_capture_margin = 90;  // times plies
// What a quiescence capture must be able to add beyond the victim's value.
constexpr int delta_margin = 200;

// Late-move reductions in sixths of a ply, by plies left and moves searched:
// they grow with the logarithms of both.
constexpr int lmr_table_size = 64;
struct lmr_table {
    int values[lmr_table_size][lmr_table_size];
    lmr_table() {
        for (int d = 0; d < lmr_table_size; ++d)
            for (int m = 0; m < lmr_table_size; ++m)
                values[d][m] =
                    d == 0 || m == 0 ? 0 : int(one_ply * (0.75 + std::log(d) * std::log(m) / 2.25));
    }
    int const* operator[](int d) const { return values[d]; }
};
lmr_table const lmr_sixths;

// The plies left at a node of the given depth: 1 just above the leaves.
constexpr int plies_left(int depth) { return (depth - min_full_width_depth) / one_ply + 1; }

// Whether side has a piece other than pawns and the king. Without one a
// pass can be the best move (zugzwang), so the null move is not tried.
inline bool has_pieces(position const& p, color side) {
    bitboard const* b = p.bitboards[side];
    return (b[knight] | b[bishop] | b[rook] | b[queen]) != 0;
}

// Counts a node in the thread's own context and hands the count on to the
// shared counter every 1024 nodes: one shared cache line written at every
// node by every thread cost a fifth of the speed on eight threads. The
// limits are checked at the same pace.
constexpr uint64_t node_flush_interval = 1024;
inline void count_node(uint64_t& pending, std::atomic<uint64_t>& counter, search_shared& shared) {
    if (++pending == node_flush_interval) {
        counter.fetch_add(pending, std::memory_order_relaxed);
        pending = 0;
        shared.check_limits();
    }
}

// Records the position at ply + 1 of the search path; an index beyond the
// history's capacity is skipped (the scan below never reaches it).
inline void record_path_position(seen_positions& seen, int ply, uint64_t hash) {
    int i = seen.count + ply;
    if (i >= 0 && i < seen_positions::capacity) seen.hashes[i] = hash;
}

// True if the child (at ply + 1) repeats a position 4, 6, 8 ... plies back
// along the game and search path, looking no further back than base. The
// scan starts inside the history even when the path has run past its end.
inline bool is_repetition(seen_positions const& seen, int ply, uint64_t child_hash) {
    int i = seen.count + ply - 4;
    int const last = seen_positions::capacity - 1;
    if (i > last) i -= (i - last + 1) & ~1;  // keeps the parity
    int const first = seen.base > 0 ? seen.base : 0;
    for (; i >= first; i -= 2)
        if (seen.hashes[i] == child_hash) return true;
    return false;
}

// The child hashes of one node's moves, with the table bucket of each child
// prefetched one move early: when a move is handed out, the bucket of the move
// the generator's list holds next starts loading as well, so that it has
// arrived by the time that child looks it up (a whole subtree later, not a
// few instructions later). The hash computed for the next move is kept for
// its turn.
class child_hashes {
public:
    child_hashes(transposition_table const& table, position const& p, color side, uint64_t hash)
        : table_(table), p_(p), side_(side), hash_(hash) {}

    // The hash after *mi, which gen has just handed out.
    uint64_t after(move_info const* mi, phased_move_generator_base const& gen) {
        color const other = opponent(side_);
        uint64_t child;
        if (mi == ahead_ && mi->mv == ahead_move_) {
            child = ahead_hash_;
        } else {
            child = update_zobrist_hash(p_, side_, hash_, mi->mv);
            table_.prefetch(child, other);
        }
        ahead_ = gen.upcoming();
        if (ahead_) {
            ahead_move_ = ahead_->mv;
            ahead_hash_ = update_zobrist_hash(p_, side_, hash_, ahead_move_);
            table_.prefetch(ahead_hash_, other);
        }
        return child;
    }

private:
    transposition_table const& table_;
    position const& p_;
    color const side_;
    uint64_t const hash_;
    move_info const* ahead_ = nullptr;  // the record whose bucket was prefetched early
    move ahead_move_;                   // its move when it was read (records are reused)
    uint64_t ahead_hash_ = 0;
};

// The history scores that order the quiet moves of a node at ply.
inline quiet_history history_at(search_context& ctx, int ply, color side) {
    move_history& h = *ctx.history;
    search_context::ply_entry const& one = ctx.at(ply - 1);
    search_context::ply_entry const& two = ctx.at(ply - 2);
    return {h.butterfly[side], &h.continuation[0][side][one.piece][one.target],
            &h.continuation[1][side][two.piece][two.target]};
}

// After quiet move m caused a cutoff at a depth of `plies`: its scores rise,
// and those of the quiet moves searched before it (which did not) fall.
void reward_quiet_cutoff(search_context& ctx, int ply, color side, int plies, move const& m,
                         move const* tried, int tried_count) {
    move_history& h = *ctx.history;
    search_context::ply_entry const& one = ctx.at(ply - 1);
    search_context::ply_entry const& two = ctx.at(ply - 2);
    auto& one_back = h.continuation[0][side][one.piece][one.target];
    auto& two_back = h.continuation[1][side][two.piece][two.target];
    int const bonus = history_bonus(plies);
    auto const apply = [&](move const& q, int b) {
        move_history::update(h.butterfly[side][q.source][q.target], b);
        move_history::update(one_back[q.piece][q.target], b);
        move_history::update(two_back[q.piece][q.target], b);
    };
    apply(m, bonus);
    for (int i = 0; i < tried_count; ++i) apply(tried[i], -bonus);
}

// Killer update after a quiet move m caused a cutoff.
inline void update_killers(move (&killers)[2], move const& m) {
    move const& k1 = killers[0];
    if (m.flags == k1.flags && m.piece == k1.piece && m.source == k1.source && m.target == k1.target) return;
    killers[1] = killers[0];
    killers[0] = m;
}

// Passes the move to the opponent and searches the position with `depth`
// against a null window at beta, from the side to move's view. The path
// history restarts at this position, so nothing before the pass counts as a
// repetition; the position after the pass is recorded as the path entry of
// ply + 1 so that no scan below it reads a stale one.
int search_null_move(int depth, int ply, search_context& ctx, position const& p, uint64_t hash, color side,
                     int beta) {
    color const other = opponent(side);
    ctx.at(ply).piece = none;
    ctx.at(ply).target = 0;
    int const saved_base = ctx.seen.base;
    ctx.seen.base = ply - 1 + ctx.seen.count;
    record_path_position(ctx.seen, ply, hash);
    pv_node* n = ctx.take_node();
    check_map other_map;
    build_check_map(other_map, p, other);
    int const v = -search(depth, ply + 1, ctx, p, hash, other, other_map, -beta, 1 - beta, *n, true);
    ctx.give_back(n);
    ctx.seen.base = saved_base;
    return v;
}

// The pruning of a whole node before its moves, at null-window nodes out of
// check: a score to return, or no_cutoff to search the moves.
constexpr int no_cutoff = std::numeric_limits<int>::min();
int prune_node(int depth, int ply, search_context& ctx, position const& p, uint64_t hash, color side,
               int beta, int evaluation, bool improving, bool null_move_child, pv_node& node) {
    int const plies = plies_left(depth);
    if (beta <= -mate_threshold || beta >= mate_threshold) return no_cutoff;
    // Reverse futility: so far above beta that no reply is expected to
    // bring the score back below it.
    if (plies <= reverse_futility_max_plies &&
        evaluation - reverse_futility_margin * (plies - improving) >= beta)
        return evaluation;
    // Null move: when even passing keeps the score at beta, the node fails
    // high. The further the evaluation is above beta, the shallower the
    // search of the pass. Not after another pass, not without pieces, and
    // not with an en-passant capture pending (a pass would hand it to the
    // wrong side).
    if (!null_move_child && evaluation >= beta && has_pieces(p, side) && p.can_en_passant == 0) {
        int const reduction = 3 + plies / 3 + std::min(3, (evaluation - beta) / 200);
        int const v = search_null_move(depth - one_ply * (reduction + 1), ply, ctx, p, hash, side, beta);
        if (search_stopped(ctx)) return no_cutoff;
        if (v >= beta) {
            int const result = v >= mate_threshold ? beta : v;
            if (plies < null_move_verify_plies) return result;
            // Deep down a cutoff is confirmed by a search without the pass.
            check_map map;
            build_check_map(map, p, side);
            int const w =
                search(depth - one_ply * reduction, ply, ctx, p, hash, side, map, beta - 1, beta, node, true);
            if (w >= beta) return result;
        }
    }
    return no_cutoff;
}

// Whether the move loop passes over move m near the leaves, where it
// cannot be expected to reach alpha: a quiet move (neither killer nor check)
// at a futile node or beyond the node's move count, and a quiet move or
// losing capture that loses more material by the exchange test than the
// depth allows.
bool prune_move(position const& p, color side, move const& m, int plies, bool plain_quiet,
                move_generator_phase phase, bool futile, bool beyond_count) {
    if (plies > see_prune_max_plies) return false;
    if (plain_quiet && (futile || (plies <= move_count_max_plies && beyond_count))) return true;
    bool const quiet = !is_capture(m) && promotion_piece(m) == none;
    if (!quiet && phase != move_generator_phase::bad_captures) return false;
    int const margin = quiet ? -see_quiet_margin * plies * plies : -see_capture_margin * plies;
    return static_exchange_evaluation(p, side, m) < margin;
}

// The reduction, in sixths of a ply rounded to whole plies, of a late move
// searched as the node's `searched`th: from the table, one ply less at PV
// nodes and for killers, half a ply more when the side is not improving,
// and less the better the move's history.
int late_move_reduction(int plies, int searched, bool pv, bool improving, bool killer, int history) {
    int r = lmr_sixths[std::min(plies, lmr_table_size - 1)][std::min(searched, lmr_table_size - 1)];
    if (pv) r -= one_ply;
    if (!improving) r += one_ply / 2;
    if (killer) r -= one_ply;
    r -= std::clamp(history / 2048, -2 * one_ply, 2 * one_ply);
    return std::max(0, r + one_ply / 2) / one_ply * one_ply;
}

}  // namespace

int search(int depth, int ply, search_context& ctx, position const& p, uint64_t hash, color side,
           check_map const& map, int alpha, int beta, pv_node& node, bool null_move_child) {
    // Leaves and over-deep paths go to the quiescence search.
    if (ply > search_context::max_full_width_ply || depth < min_full_width_depth)
        return quiescence_search(ply, search_context::max_quiescence_depth, ctx, p, hash, side, map, alpha,
                                 beta, tt_no_evaluation);
    if (search_stopped(ctx)) return -mate_score;
    if (is_insufficient_material(p)) return 0;
    bool const pv = beta != alpha + 1;
    count_node(ctx.pending_full_width, ctx.shared->full_width_nodes, *ctx.shared);
    if (ply > ctx.selective_depth) ctx.selective_depth = ply;
    // Mate distance: no line from here can beat a mate found closer to the root.
    alpha = std::max(alpha, mated_in(ply));
    beta = std::min(beta, mate_in(ply + 1));
    if (alpha >= beta) return alpha;

    // The table: an exact hit keeps the node's variation only when it starts
    // with the table move; a bound decides null-window nodes.
    int tt_score = 0;
    move tt_move;
    int evaluation = tt_no_evaluation;
    int const tt_result =
        ctx.table->lookup(hash, side, depth, ply, alpha, beta, tt_score, tt_move, evaluation);
    if (tt_result == tt_exact) {
        if (node.next && node.mv != tt_move) {
            ctx.give_back(node.next);
            node.next = nullptr;
        }
        node.mv = tt_move;
        return tt_score;
    }
    if (tt_result != 0 && !pv) return tt_score;

    bool const in_check = map.in_check();
    int const plies = plies_left(depth);
    color const other = opponent(side);
    // A table move from another position that met this one's key is dropped.
    if (tt_move.piece != none && !validate_move(p, side, tt_move, map)) tt_move = move{};

    // The static evaluation, from the table when it has one (it is stored
    // with the first visit); "improving" when it is better than at this
    // side's previous node on the path (or that one was in check).
    if (in_check) {
        evaluation = tt_no_evaluation;
    } else if (evaluation == tt_no_evaluation) {
        evaluation = evaluate(p, side, *ctx.pawns);
        ctx.table->store(hash, side, 0, ply, 0, 0, 0, tt_move, ctx.clock, evaluation);
    }
    ctx.at(ply).evaluation = evaluation;
    int const earlier = ctx.at(ply - 2).evaluation;
    bool const improving = !in_check && (earlier == tt_no_evaluation || evaluation > earlier);

    if (!pv && !in_check) {
        int const v =
            prune_node(depth, ply, ctx, p, hash, side, beta, evaluation, improving, null_move_child, node);
        if (v != no_cutoff) return v;
    }
    // Internal iterative deepening finds a move to try first.
    if (tt_result == 0 && tt_move.piece == none && depth > iid_min_depth) {
        search(depth - iid_reduction, ply, ctx, p, hash, side, map, alpha, beta, node, true);
        ctx.table->lookup(hash, side, depth, ply, alpha, beta, tt_score, tt_move, evaluation);
    }

    // The moves.
    quiet_history const order = history_at(ctx, ply, side);
    move_generator gen(tt_move, ctx, p, side, map, ctx.killers[side][ply], &order);
    int best = alpha;
    int moves = 0;
    int quiets_seen = 0;
    int searched = 0;  // moves searched (not pruned, skipped or repeated)
    pv_node* best_node = nullptr;
    move best_move = tt_move;
    int result = 0;
    bool cutoff = false;
    // The quiet moves searched so far, for the malus of a later cutoff.
    constexpr int max_tried = 64;
    move tried[max_tried];
    int tried_count = 0;
    // Late moves may be pruned once a score above a mate against this side is
    // assured, and never out of check.
    bool const may_prune = !in_check && alpha > -mate_threshold;
    // Quiet moves beyond this count are pruned near the leaves, and all quiet
    // moves when the evaluation is too far below alpha.
    int const move_count_limit = (3 + plies * plies) / (2 - improving);
    bool const futile =
        plies <= futility_max_plies && evaluation + futility_base + futility_per_ply * plies <= alpha;
    child_hashes hashes(*ctx.table, p, side, hash);
    while (move_info* const mi = gen.next()) {
        move const m = mi->mv;
        uint64_t const child_hash = hashes.after(mi, gen);
        ++moves;
        bool const quiet = !is_capture(m) && promotion_piece(m) == none;
        bool const killer =
            gen.phase == move_generator_phase::killer_1 || gen.phase == move_generator_phase::killer_2;
        if (quiet) ++quiets_seen;
        pv_node* n = ctx.take_node();
        int v = 0;
        ctx.at(ply).piece = m.piece;
        ctx.at(ply).target = m.target;
        // A repetition is a draw, without searching the move.
        if (!is_repetition(ctx.seen, ply, child_hash)) {
            position child = p;
            apply_move(child, m, side);
            record_path_position(ctx.seen, ply, child_hash);
            check_map child_map;
            build_check_map(child_map, child, other);
            bool const gives_check = child_map.in_check();
            // Checks, and at PV nodes pawns reaching the 2nd/7th rank or
            // promoting, are searched one ply deeper.
            int child_depth = depth - one_ply;
            bool extended = false;
            if (gives_check || (pv && m.piece == pawn && (m.target < 16 || m.target >= 48))) {
                child_depth = depth;
                extended = true;
            }
            if (may_prune && moves > 1 && !gives_check &&
                prune_move(p, side, m, plies, quiet && !killer, gen.phase, futile,
                           quiets_seen > move_count_limit)) {
                ctx.give_back(n);
                continue;
            }
            // The first move of a PV node gets the full window. Every other
            // move is first searched with a null window at best, late quiet
            // moves and losing captures at a reduced depth; one that beats
            // best is searched again at full depth, and at a PV node then
            // with the full window.
            ++searched;
            if (pv && searched == 1) {
                v = -search(child_depth, ply + 1, ctx, child, child_hash, other, child_map, -beta, -best, *n,
                            false);
            } else {
                int reduced = child_depth;
                bool const late = quiet || gen.phase == move_generator_phase::bad_captures;
                if (late && !extended && !in_check && plies >= 3 && searched > 1 + pv) {
                    int const history = quiet ? quiet_history_score(order, m) : 0;
                    int const r = late_move_reduction(plies, searched, pv, improving, killer, history);
                    reduced = std::clamp(child_depth - r, min_full_width_depth, child_depth);
                }
                v = -search(reduced, ply + 1, ctx, child, child_hash, other, child_map, -best - 1, -best, *n,
                            false);
                if (v > best && reduced < child_depth)
                    v = -search(child_depth, ply + 1, ctx, child, child_hash, other, child_map, -best - 1,
                                -best, *n, false);
                if (v > best && pv)
                    v = -search(child_depth, ply + 1, ctx, child, child_hash, other, child_map, -beta, -best,
                                *n, false);
            }
        }
        if (v < beta && quiet && tried_count < max_tried) tried[tried_count++] = m;
        if (v <= best) {
            ctx.give_back(n);
            continue;
        }
        best_move = m;
        if (v < beta) {
            ctx.give_back(best_node);
            best_node = n;
            best = v;
            continue;
        }
        ctx.give_back(n);
        if (quiet) {
            update_killers(ctx.killers[side][ply], m);
            reward_quiet_cutoff(ctx, ply, side, plies, m, tried, tried_count);
        }
        result = v;
        cutoff = true;
        break;
    }

    // The result: mate or stalemate without moves; the variation of an exact
    // score; the table entry of a complete search.
    if (!cutoff) result = best;
    if (moves == 0) return in_check ? mated_in(ply) : 0;
    if (alpha < result && result < beta) {
        ctx.give_back(node.next);
        node.mv = best_move;
        node.next = best_node;
    } else {
        ctx.give_back(best_node);
    }
    if (!search_stopped(ctx))
        ctx.table->store(hash, side, depth, ply, result, alpha, beta, best_move, ctx.clock, evaluation);
    return result;
}

int quiescence_search(int ply, int qdepth, search_context& ctx, position const& p, uint64_t hash, color side,
                      check_map const& map, int alpha, int beta, int evaluation) {
    // Abort, dead draw, node count.
    if (search_stopped(ctx)) return -mate_score;
    if (is_insufficient_material(p)) return 0;
    count_node(ctx.pending_quiescence, ctx.shared->quiescence_nodes, *ctx.shared);
    if (ply > ctx.selective_depth) ctx.selective_depth = ply;
    // The depth limit (the move buffer holds max_quiescence_depth levels).
    if (qdepth > search_context::max_quiescence_depth) qdepth = search_context::max_quiescence_depth;
    if (qdepth <= 0) return beta;

    // The table; a match also brings the stored evaluation, and its move is
    // used only when it is legal here.
    bool const pv = beta != alpha + 1;
    int tt_score = 0;
    move tt_move;
    int const tt_result =
        ctx.table->lookup(hash, side, qdepth, ply, alpha, beta, tt_score, tt_move, evaluation);
    if (!pv && tt_result != 0) return tt_score;

    // Stand pat, unless in check: the side may decline every capture.
    bool const in_check = map.in_check();
    int best = alpha;
    if (tt_move.piece != none && !validate_move(p, side, tt_move, map)) tt_move = move{};
    if (!in_check) {
        if (!is_capture(tt_move)) tt_move = move{};  // out of check only captures are searched
        if (evaluation == tt_no_evaluation) {
            evaluation = evaluate(p, side, *ctx.pawns);
            ctx.table->store(hash, side, 0, ply, 0, 0, 0, tt_move, ctx.clock, evaluation);
        }
        if (evaluation > alpha) best = evaluation;
        if (evaluation >= beta) return evaluation;
    }
    int const lower = best;

    // At the first quiescence ply the safe quiet checks and queen promotions
    // are searched too: they find the mates and threats just past the leaves.
    // No move at all is mate in check; out of check it is either
    // stalemate or a position whose moves are all quiet or losing captures
    // (worth its evaluation). The skipped captures are still in the list.
    qsearch_move_generator gen(tt_move, ctx, p, side, map, false,
                               qdepth == search_context::max_quiescence_depth);
    move best_move;
    move_info const* mi = gen.next();
    if (!mi) {
        if (in_check) return mated_in(ply);
        if (ctx.cursor != gen.start) return evaluation;
        return has_legal_non_capture(p, side, ctx.cursor, map) ? evaluation : 0;
    }

    // The moves.
    color const other = opponent(side);
    child_hashes hashes(*ctx.table, p, side, hash);
    for (; mi; mi = gen.next()) {
        move const m = mi->mv;
        // Delta pruning: a capture that even with a margin cannot lift the
        // evaluation to best.
        if (!in_check && is_capture(m) && promotion_piece(m) == none &&
            evaluation + eval_values.mg_material_values[m.captured_piece] + delta_margin <= best)
            continue;
        uint64_t const child_hash = hashes.after(mi, gen);
        position child = p;
        apply_move(child, m, side);
        check_map child_map;
        build_check_map(child_map, child, other);
        int const v = -quiescence_search(ply + 1, qdepth - 1, ctx, child, child_hash, other, child_map, -beta,
                                         -best, tt_no_evaluation);
        if (v <= best) continue;
        best_move = m;
        if (v >= beta) {
            // An aborted child's score is garbage; it must not reach the table.
            if (!search_stopped(ctx))
                ctx.table->store(hash, side, qdepth, ply, v, lower, beta, best_move, ctx.clock, evaluation);
            return v;
        }
        best = v;
    }
    // The best score found, as a bound or exact.
    if (!search_stopped(ctx))
        ctx.table->store(hash, side, qdepth, ply, best, lower, beta, best_move, ctx.clock, evaluation);
    return best;
}
