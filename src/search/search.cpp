// Principal-variation alpha-beta search and quiescence search.
#include "search/search.h"

#include "board/zobrist.h"
#include "eval/evaluate.h"
#include "movegen/legal_moves.h"
#include "movegen/phased_move_generator.h"
#include "search/transposition_table.h"
#include "search/work_claims.h"

alignas(64) std::atomic<uint64_t> full_width_nodes{0};
alignas(64) std::atomic<uint64_t> quiescence_nodes{0};
alignas(64) std::atomic<bool> abort_search{false};
alignas(64) std::atomic<timestamp> search_deadline{no_deadline};
std::atomic<uint64_t> search_node_limit{0};
std::atomic<bool> deadline_reached{false};
std::atomic<bool> node_limit_reached{false};

void flush_node_counts(search_context& ctx) {
    full_width_nodes.fetch_add(ctx.pending_full_width, std::memory_order_relaxed);
    quiescence_nodes.fetch_add(ctx.pending_quiescence, std::memory_order_relaxed);
    ctx.pending_full_width = 0;
    ctx.pending_quiescence = 0;
}

void check_search_limits() {
    if (search_aborted()) return;
    timestamp const deadline = search_deadline.load(std::memory_order_relaxed);
    if (deadline != no_deadline && now() > deadline) {
        deadline_reached.store(true, std::memory_order_relaxed);
        set_abort(true);
    } else if (node_budget_spent()) {
        node_limit_reached.store(true, std::memory_order_relaxed);
        set_abort(true);
    }
}

namespace {

constexpr int min_full_width_depth = 47;
constexpr int razor_margins[3] = {220, 250, 290};
constexpr int futility_margins[4] = {110, 130, 170, 210};
constexpr int null_move_min_depth = 54;
constexpr int null_move_reduction = 24;
constexpr int null_move_min_material = 1500;
constexpr int iid_min_depth = 71;
constexpr int iid_reduction = 12;
constexpr int lmr_reduction = 12;
constexpr int one_ply = 6;
// Nodes with at least this depth share their children between the threads.
constexpr int shared_work_min_depth = 71;

// Counts a node in the thread's own context and hands the count on to the
// shared counter every 1024 nodes: one shared cache line written at every
// node by every thread cost a fifth of the speed on eight threads. The
// limits are checked at the same pace.
constexpr uint64_t node_flush_interval = 1024;
inline void count_node(uint64_t& pending, std::atomic<uint64_t>& counter) {
    if (++pending == node_flush_interval) {
        counter.fetch_add(pending, std::memory_order_relaxed);
        pending = 0;
        check_search_limits();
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
    child_hashes(position const& p, color side, uint64_t hash) : p_(p), side_(side), hash_(hash) {}

    // The hash after *mi, which gen has just handed out.
    uint64_t after(move_info const* mi, phased_move_generator_base const& gen) {
        color const other = opponent(side_);
        uint64_t child;
        if (mi == ahead_ && mi->mv == ahead_move_) {
            child = ahead_hash_;
        } else {
            child = update_zobrist_hash(p_, side_, hash_, mi->mv);
            prefetch_transposition_table(child, other);
        }
        ahead_ = gen.upcoming();
        if (ahead_) {
            ahead_move_ = ahead_->mv;
            ahead_hash_ = update_zobrist_hash(p_, side_, hash_, ahead_move_);
            prefetch_transposition_table(ahead_hash_, other);
        }
        return child;
    }

private:
    position const& p_;
    color const side_;
    uint64_t const hash_;
    move_info const* ahead_ = nullptr;  // the record whose bucket was prefetched early
    move ahead_move_;                   // its move when it was read (records are reused)
    uint64_t ahead_hash_ = 0;
};

// Killer update after a quiet move m caused a cutoff.
inline void update_killers(move (&killers)[2], move const& m) {
    move const& k1 = killers[0];
    if (m.flags == k1.flags && m.piece == k1.piece && m.source == k1.source && m.target == k1.target) return;
    killers[1] = killers[0];
    killers[0] = m;
}

}  // namespace

int search(int depth, int ply, search_context& ctx, position const& p, uint64_t hash, color side,
           check_map const& map, int alpha, int beta, pv_node& node, bool null_move_child) {
    // Step 1: leaves and over-deep paths go to the quiescence search.
    if (ply > search_context::max_full_width_ply || depth < min_full_width_depth)
        return quiescence_search(ply, search_context::max_quiescence_depth, ctx, p, hash, side, map, alpha,
                                 beta, tt_no_evaluation);
    // Steps 2-4: abort, dead draw, node count.
    if (search_stopped(ctx)) return -mate_score;
    if (is_insufficient_material(p)) return 0;
    bool const pv = beta != alpha + 1;
    count_node(ctx.pending_full_width, full_width_nodes);
    if (ply > ctx.selective_depth) ctx.selective_depth = ply;

    // Step 5: table lookup.
    int tt_score = 0;
    move tt_move;
    int evaluation = tt_no_evaluation;
    int const tt_result =
        lookup_transposition_table(hash, side, depth, ply, alpha, beta, tt_score, tt_move, evaluation);

    // Step 6: table cutoffs. An exact hit keeps the node's variation only
    // when it starts with the table move.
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
    int const r = (depth - min_full_width_depth) / one_ply;
    color const other = opponent(side);

    if (tt_result == 0) {
        if (!pv) {
            // Step 7.1: static evaluation near the leaves, kept in the table.
            if (r <= 3 && !in_check && evaluation == tt_no_evaluation) {
                evaluation = evaluate(p, side);
                store_transposition_table(hash, side, 0, ply, 0, 0, 0, tt_move, ctx.clock, evaluation);
            }
            // Step 7.2: razoring - far below beta, ask the quiescence search.
            if (!in_check && r <= 2 && evaluation + razor_margins[r] < beta) {
                if (tt_move.piece == none && beta >= -29999 && beta <= 29999) {
                    int const v = beta - razor_margins[r];
                    int const s = quiescence_search(ply, search_context::max_quiescence_depth, ctx, p, hash,
                                                    side, map, v - 1, v, evaluation);
                    if (s < v) return s;
                }
            }
            // Step 7.3: null move - pass, and if the opponent still cannot
            // reach beta the node fails high. The path history restarts at
            // this position, so nothing before the pass counts as a
            // repetition; the position after the pass is recorded as the
            // path entry of ply + 1 so that no scan below it reads a stale one.
            if (!null_move_child && depth >= null_move_min_depth && !in_check &&
                p.material[white].mg() > null_move_min_material &&
                p.material[black].mg() > null_move_min_material) {
                int const saved_base = ctx.seen.base;
                ctx.seen.base = ply - 1 + ctx.seen.count;
                record_path_position(ctx.seen, ply, hash);
                pv_node* n = ctx.take_node();
                check_map other_map;
                build_check_map(other_map, p, other);
                int const v = -search(depth - null_move_reduction, ply + 1, ctx, p, hash, other, other_map,
                                      -beta, 1 - beta, *n, true);
                ctx.give_back(n);
                ctx.seen.base = saved_base;
                if (v >= beta) return v >= mate_threshold ? beta : v;
            }
        }
        // Step 8: internal iterative deepening finds a move to try first.
        if (tt_move.piece == none && depth > iid_min_depth) {
            search(depth - iid_reduction, ply, ctx, p, hash, side, map, alpha, beta, node, true);
            lookup_transposition_table(hash, side, depth, ply, alpha, beta, tt_score, tt_move, evaluation);
        }
    }

    // Step 9: the move loop.
    move_generator gen(tt_move, ctx, p, side, map, ctx.killers[side][ply]);
    bool const sharing = ctx.shares_work && depth >= shared_work_min_depth;
    uint32_t const skipped_before = ctx.skipped_moves;
    int best = alpha;
    int moves = 0;
    pv_node* best_node = nullptr;
    move best_move = tt_move;
    int result = 0;
    bool cutoff = false;
    child_hashes hashes(p, side, hash);
    while (move_info const* mi = gen.next()) {
        move const m = mi->mv;
        // Step 9.1.
        uint64_t const child_hash = hashes.after(mi, gen);
        ++moves;
        // A helper leaves a later move to the thread searching it already.
        uint64_t const claim_key = sharing ? work_claims::key(child_hash, other) : 0;
        if (sharing && ctx.skips_claimed && moves > 1 && work_claims::claimed(claim_key)) {
            ++ctx.skipped_moves;
            continue;
        }
        pv_node* n = ctx.take_node();
        int v = 0;
        // Step 9.2: a repetition is a draw, without searching the move.
        if (!is_repetition(ctx.seen, ply, child_hash)) {
            // Step 9.3: make the child.
            position child = p;
            apply_move(child, m, side);
            record_path_position(ctx.seen, ply, child_hash);
            check_map child_map;
            build_check_map(child_map, child, other);
            // Step 9.4: checks, and at PV nodes pawns reaching the 2nd/7th
            // rank or promoting, are searched one ply deeper.
            int child_depth = depth - one_ply;
            bool extended = false;
            if (child_map.in_check() || (pv && m.piece == pawn && (m.target < 16 || m.target >= 48))) {
                child_depth = depth;
                extended = true;
            }
            // Step 9.5: futility pruning, late-move reduction, PVS.
            bool const late_quiet =
                !pv && gen.phase > move_generator_phase::killer_2 && !extended && moves > 2 && !in_check;
            if (late_quiet && r <= 3 && evaluation + futility_margins[r] < beta) {
                ctx.give_back(n);
                continue;
            }
            int const probe_depth = late_quiet ? child_depth - lmr_reduction : child_depth;
            work_claims::claim const claim(sharing, claim_key);
            v = -search(probe_depth, ply + 1, ctx, child, child_hash, other, child_map, -best - 1, -best, *n,
                        false);
            if (v <= best) {
                ctx.give_back(n);
                continue;
            }
            v = -search(child_depth, ply + 1, ctx, child, child_hash, other, child_map, -beta, -best, *n,
                        false);
        }
        // Step 9.6: scoring.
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
        if (!is_capture(m)) update_killers(ctx.killers[side][ply], m);
        result = v;
        cutoff = true;
        break;
    }

    // Step 10: result.
    if (!cutoff) result = best;
    if (moves == 0) return in_check ? ply - mate_score : 0;
    if (alpha < result && result < beta) {
        ctx.give_back(node.next);
        node.mv = best_move;
        node.next = best_node;
    } else {
        ctx.give_back(best_node);
    }
    if (!search_stopped(ctx) && ctx.skipped_moves == skipped_before)
        store_transposition_table(hash, side, depth, ply, result, alpha, beta, best_move, ctx.clock,
                                  evaluation);
    return result;
}

int quiescence_search(int ply, int qdepth, search_context& ctx, position const& p, uint64_t hash, color side,
                      check_map const& map, int alpha, int beta, int evaluation) {
    // Step 1: abort, dead draw, node count.
    if (search_stopped(ctx)) return -mate_score;
    if (is_insufficient_material(p)) return 0;
    count_node(ctx.pending_quiescence, quiescence_nodes);
    if (ply > ctx.selective_depth) ctx.selective_depth = ply;
    // Step 2: the depth limit (the move buffer holds max_quiescence_depth levels).
    if (qdepth > search_context::max_quiescence_depth) qdepth = search_context::max_quiescence_depth;
    if (qdepth <= 0) return beta;

    // Step 3: table lookup; a match also brings the stored evaluation.
    bool const pv = beta != alpha + 1;
    int tt_score = 0;
    move tt_move;
    int const tt_result =
        lookup_transposition_table(hash, side, qdepth, ply, alpha, beta, tt_score, tt_move, evaluation);
    if (!pv && tt_result != 0) return tt_score;

    // Steps 4-5: stand pat, unless in check.
    bool const in_check = map.in_check();
    int best = alpha;
    if (!in_check) {
        if (is_capture(tt_move)) tt_move = move{};  // the capture phase produces it
        if (evaluation == tt_no_evaluation) {
            evaluation = evaluate(p, side);
            store_transposition_table(hash, side, 0, ply, 0, 0, 0, tt_move, ctx.clock, evaluation);
        }
        if (evaluation > alpha) best = evaluation;
        if (evaluation >= beta) return evaluation;
    }
    int const lower = best;

    // Steps 6-7: no move at all is mate in check; out of check it is either
    // stalemate or a position whose moves are all quiet or losing captures
    // (worth its evaluation). The skipped captures are still in the list.
    qsearch_move_generator gen(tt_move, ctx, p, side, map, pv);
    move best_move;
    move_info const* mi = gen.next();
    if (!mi) {
        if (in_check) return ply - mate_score;
        if (ctx.cursor != gen.start) return evaluation;
        return has_legal_non_capture(p, side, ctx.cursor, map) ? evaluation : 0;
    }

    // Step 8: search the moves.
    color const other = opponent(side);
    child_hashes hashes(p, side, hash);
    for (; mi; mi = gen.next()) {
        move const m = mi->mv;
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
                store_transposition_table(hash, side, qdepth, ply, v, lower, beta, best_move, ctx.clock,
                                          evaluation);
            return v;
        }
        best = v;
    }
    // Step 9.
    if (!search_stopped(ctx))
        store_transposition_table(hash, side, qdepth, ply, best, lower, beta, best_move, ctx.clock,
                                  evaluation);
    return best;
}
