// A search worker of the calculation manager: one root move per job, or a helper deepening on its own.
#include "search/processing_thread.h"

#include <algorithm>

#include "board/zobrist.h"
#include "search/search.h"

processing_thread::processing_thread(mutex& pool, event& results, search_shared& pool_state,
                                     transposition_table& table, pawn_hash_table& pawns)
    : pool_mutex(pool), result_event(results) {
    context.shared = &pool_state;
    context.table = &table;
    context.pawns = &pawns;
}

// The thread must end before the fields that run() uses are destroyed.
processing_thread::~processing_thread() { join(); }

void processing_thread::run() {
    scoped_lock lock(pool_mutex);
    for (;;) {
        while (state == worker_state::idle || state == worker_state::done) work_event.wait(lock);
        if (state == worker_state::quit) return;
        if (state == worker_state::assigned) {
            lock.unlock();
            outcome const found = work();
            lock.lock();
            finish(found);
        } else if (state == worker_state::withdrawn) {
            state = worker_state::idle;  // withdrawn before it started
        }
        result_event.signal();
    }
}

processing_thread::outcome processing_thread::work() {
    bool searched_twice = false;
    context.selective_depth = 0;
    int const v = helper ? search_as_helper() : search_job(searched_twice);
    flush_node_counts(context);
    if (helper) {
        context.give_back(helper_reply);
        helper_reply = nullptr;
    }
    return {int16_t(v), searched_twice, int16_t(context.selective_depth)};
}

void processing_thread::finish(outcome const& found) {
    result = found.score;
    researched = found.researched;
    selective_depth = found.selective_depth;
    if (state == worker_state::assigned)
        state = worker_state::done;
    else if (state == worker_state::withdrawn)
        state = worker_state::idle;
}

pv_node& processing_thread::own_reply() {
    helper_reply = context.take_node();
    return *helper_reply;
}

int processing_thread::search_job(bool& searched_twice) {
    root_window window{previous_score, best_so_far, mate_score};
    if (window_failed) {
        window.context = this;
        window.window_failed = [](void* worker, int score, bool high) {
            processing_thread& w = *static_cast<processing_thread*>(worker);
            w.window_failed(w, score, high);
        };
    }
    return search_root_move(context, root, side, root_move.mv, depth, seen, clock, window, *variation->next,
                            searched_twice);
}

int processing_thread::search_as_helper() {
    pv_node& reply = own_reply();
    int const lead = helper_number % 2;
    int previous = previous_score;
    for (int d = depth; d <= max_search_depth; ++d) {
        // Never behind the manager's iteration: what a shallower one stores
        // is of no use to it.
        int const running = context.shared->iteration_depth.load(std::memory_order_relaxed);
        d = std::clamp(running + lead, d, max_search_depth);
        // Each root move as the manager searches it: the first in an
        // aspiration window, the rest against the best so far; the best
        // moves to the front for the next iteration.
        int best = -mate_score;
        for (int i = 0; i < helper_moves; ++i) {
            root_window const window{previous, best, mate_score};
            bool searched_twice = false;
            int const v = search_root_move(context, root, side, root_moves[i].mv, d, seen, clock, window,
                                           reply, searched_twice);
            if (search_stopped(context)) return previous;
            if (v > best) {
                best = v;
                std::rotate(&root_moves[0], &root_moves[i], &root_moves[i] + 1);
            }
        }
        previous = best;
    }
    return previous;
}

namespace {
// The aspiration window's first half-width, and the width from which a
// failing side opens up at once.
constexpr int aspiration_step = 25;
constexpr int wide_window = 500;
}  // namespace

int search_root_move(search_context& ctx, position const& root, color side, move const& root_move, int depth,
                     seen_positions const& seen, int32_t clock, root_window const& window, pv_node& reply,
                     bool& searched_twice) {
    searched_twice = false;
    position child = root;
    apply_move(child, root_move, side);
    uint64_t const child_hash = get_zobrist_hash(child);
    ctx.clock = uint8_t(clock & 0xff);
    ctx.reset_cursor();
    ctx.seen = seen;
    seen_positions& history = ctx.seen;

    // A repetition of a game position scores 0 without a search.
    for (int i = history.count - 3; i >= history.base; i -= 2) {
        if (history.hashes[i] == child_hash) {
            reply.mv = move{};
            ctx.give_back(reply.next);
            reply.next = nullptr;
            return 0;
        }
    }
    history.hashes[++history.count] = child_hash;

    color const opp = opponent(side);
    check_map map;
    build_check_map(map, child, opp);
    int const child_depth = 6 * depth + 41;
    // Score of the root move for the window (lo, hi) of the root side.
    auto search_window = [&](int lo, int hi) {
        return -search(child_depth, 1, ctx, child, child_hash, opp, map, -hi, -lo, reply, false);
    };

    int const best_so_far = window.best_so_far;
    if (best_so_far == -mate_score) {
        // The first move of the iteration: an aspiration window around the
        // previous iteration's score, widened on the side that failed by a
        // step that grows by half each time, until the score falls inside
        // (or the window is the full one).
        if (window.previous_score == -mate_score) return search_window(-mate_score, mate_score);
        int delta = aspiration_step;
        int lo = std::max(window.previous_score - delta, -mate_score);
        int hi = std::min(window.previous_score + delta, window.beta);
        for (;;) {
            if (lo >= hi) lo = std::max(hi - 1, -mate_score);
            int const v = search_window(lo, hi);
            if (search_stopped(ctx)) return v;
            bool const low = v <= lo && lo > -mate_score;
            bool const high = v >= hi && hi < window.beta;
            if (!low && !high) return v;
            if (window.window_failed) window.window_failed(window.context, v, high);
            searched_twice = true;
            delta += delta / 2;
            if (low) lo = delta > wide_window ? -mate_score : std::max(v - delta, -mate_score);
            if (high) hi = delta > wide_window ? window.beta : std::min(v + delta, window.beta);
        }
    }
    // Later moves: a null window proves the move no better than the best;
    // one that beats it is searched again up to beta (a beta of best_so_far
    // + 1 leaves nothing to search again).
    int const v = search_window(best_so_far, best_so_far + 1);
    if (v <= best_so_far || best_so_far + 1 >= window.beta) return v;
    searched_twice = true;
    return search_window(best_so_far, window.beta);
}
