// The calculation manager: iterative deepening over a pool of worker threads.
#include "search/calc_manager.h"

#include <algorithm>
#include <cstdint>
#include <iomanip>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "board/notation.h"
#include "eval/eval_values.h"
#include "eval/evaluate.h"
#include "eval/pawn_hash.h"
#include "movegen/legal_moves.h"
#include "movegen/phased_move_generator.h"
#include "search/pool_workers.h"
#include "search/processing_thread.h"
#include "search/quick_move.h"
#include "search/root_list.h"
#include "search/search.h"
#include "search/search_statistics.h"
#include "search/skill.h"
#include "search/transposition_table.h"
#include "util/logger.h"
#include "util/random.h"
#include "util/thread.h"

// The workers and everything the manager shares with them.
struct worker_pool {
    worker_pool(calc_config const& c, transposition_table& t, pawn_hash_table& p, random_source& r)
        : config(c), table(t), pawns(p), random(r) {}

    calc_config const config;
    transposition_table& table;
    pawn_hash_table& pawns;
    random_source& random;  // drawn from by calc, on the calculating thread
    // The counters, limits and abort flag of this pool's searches, shared
    // with the workers' search contexts.
    search_shared shared;
    mutex pool_mutex;    // guards the jobs, the worker states and the root lists
    event result_event;  // signalled by a worker when it finished or dropped a job
    std::vector<std::unique_ptr<processing_thread>> workers;  // in creation order
    pv_node_pool nodes;
    std::vector<root_entry> root_list;  // after calc: the final list of that calculation
    std::unique_ptr<move_info[]> moves{new move_info[max_legal_moves]};
    // What status() and the progress reports tell of the running
    // calculation: its root, its callback and its running iteration. Under
    // the pool mutex.
    position const* root = nullptr;
    color side = white;
    new_best_move_callback* callback = nullptr;
    int depth = 0;            // of the running iteration; 0 between iterations
    int selective_depth = 0;  // of the running iteration, over the results collected so far
    int searched = 0;         // root moves of the running iteration with a score

    // Stop requests, changed limits and totals. A leaf lock: nothing else is
    // taken while it is held and nobody waits for another thread while
    // holding it, so request_stop and limits_changed never wait for the pool
    // mutex, which calc holds while it calls the new-best-move callback and
    // while it hands out and collects jobs.
    mutex request_mutex;
    // The running calculation's limits and their starting point; null while
    // none runs.
    search_limits const* limits = nullptr;
    timestamp start = 0;
    bool announced = false;       // announce_calc was called, calc has not started yet
    bool running = false;         // calc is between its start and its end
    bool stop_requested = false;  // a stop arrived while a calculation was announced
    calc_totals totals;
};

namespace {

constexpr int16_t worst_score = -mate_score;
constexpr uint64_t level_hard_node_factor = 4;  // a level's iteration is aborted at this many budgets

void write_diagnostic(std::string const& line) { logger::write_line(std::cerr, line); }

// The state of one calc call.
struct calculation {
    worker_pool& pool;
    position const& root;
    color side;
    search_limits const& limits;
    int32_t clock;
    seen_positions history;
    int16_t mate_score_to_beat;
    new_best_move_callback& callback;
    int max_depth;
    int lines = 1;  // root moves shown with exact scores, at most the number of root moves
    timestamp start = 0;
    int16_t previous = worst_score;  // best score of the last finished iteration
    int last_reported_depth = 0;
    int list_depth = 0;          // the iteration that scored the root list; 0: the random first order
    bool list_reported = false;  // the root list's lines have been reported (several lines only)
    int score_out = worst_score;
    int static_evaluation = 0;
    duration last_iteration = 0;  // how long the last finished iteration took
    bool abort_written = false;   // the abort at the time or node limit has been reported
    // A weakened level's node budget: no iteration starts once it is spent,
    // and the running one is aborted at level_hard_nodes, which applies only
    // once an iteration is complete (a level always has a searched move).
    uint64_t level_nodes = 0;
    uint64_t level_hard_nodes = 0;
    calc_profile profile{};
    bool helpers_started = false;  // the helpers have their jobs

    duration elapsed() const { return now() - start; }
    duration soft_limit() const { return limits.soft.load(std::memory_order_relaxed); }
};

// The state of one iteration.
struct iteration {
    int depth;
    std::vector<root_entry> new_list;
    int evaluated = 0;
    int best = worst_score;
    size_t next = 0;           // index of the next root entry to hand out
    timestamp first_done = 0;  // when the first move's result arrived
    int selective_depth = 0;   // deepest ply of the results collected so far
};

// The score a root move must beat to be shown: with one line the best score
// of the iteration so far; with k lines the k-th best, and -mate_score until
// k moves have a score, so that the first k moves get exact scores and a
// later move that beats the k-th is searched again for its exact score.
int threshold(calculation const& c, iteration const& it) {
    if (c.lines == 1) return it.best;
    return it.new_list.size() >= size_t(c.lines) ? it.new_list[size_t(c.lines) - 1].score : worst_score;
}

// The score whose aspiration window a root move's first search uses: its
// score in the previous iteration, when that was exact (the first `lines`
// entries of the list); otherwise none, and a move searched with the full
// window starts with it. With one line the same as c.previous for the first
// entry, the only one searched without a threshold.
int previous_score_of(calculation const& c, size_t index) {
    if (c.previous == worst_score || index >= size_t(c.lines)) return worst_score;
    return c.pool.root_list[index].score;
}

// A copy of the game history whose game part leaves room for the root move
// and the search path behind it: the oldest entries are dropped if needed.
seen_positions bounded_history(seen_positions const& seen) {
    seen_positions h = seen;
    int const last = seen_positions::max_game_entries - 2;  // highest index the game part may use
    h.count = std::clamp(h.count, 0, seen_positions::capacity - 1);
    if (h.count > last) {
        int const drop = h.count - last;
        for (int i = 0; i <= last; ++i) h.hashes[i] = h.hashes[i + drop];
        h.count = last;
        h.base -= drop;
    }
    h.base = std::clamp(h.base, 0, h.count);
    return h;
}

bool any_worker_busy(worker_pool& pool) {
    for (auto const& w : pool.workers)
        if (w->state != worker_state::idle) return true;
    return false;
}

// Starts a calculation. A helper of an earlier calculation was cancelled when
// that one ended and may still be stopping; it is waited for (with the abort
// flag raised, so it returns at once) before the flag is cleared, so that no
// old search keeps a thread busy or counts its last nodes into this
// calculation. Then the flag is cleared, and raised again when a stop
// arrived for the announced calculation.
void begin_calculation(worker_pool& pool) {
    {
        scoped_lock lock(pool.pool_mutex);
        if (any_worker_busy(pool)) {
            pool.shared.set_abort(true);
            while (any_worker_busy(pool)) pool.result_event.wait(lock);
        }
        release_root_list(pool.root_list, pool.nodes);
        pool.shared.full_width_nodes.store(0, std::memory_order_relaxed);
        pool.shared.quiescence_nodes.store(0, std::memory_order_relaxed);
        pool.shared.iteration_depth.store(0, std::memory_order_relaxed);
    }
    scoped_lock lock(pool.request_mutex);
    pool.announced = false;
    pool.running = true;
    pool.shared.reset_limits();
    pool.shared.set_abort(pool.stop_requested);
    pool.stop_requested = false;
}

// Ends a calculation: results not collected are dropped and the helpers
// still running are cancelled and withdrawn; adds the calculation's figures
// to the totals.
void end_calculation(worker_pool& pool, duration elapsed, uint64_t full_width, uint64_t quiescence,
                     calc_profile profile) {
    {
        scoped_lock lock(pool.pool_mutex);
        timestamp const t = now();
        for (auto const& w : pool.workers) {
            if (w->helper && w->state != worker_state::idle) {
                w->context.cancelled.store(true, std::memory_order_relaxed);
                profile.busy_time += t - w->handed_out;
                profile.helper_time += t - w->handed_out;
            }
            if (w->state == worker_state::done) {
                w->state = worker_state::idle;
            } else if (w->state == worker_state::assigned) {
                w->state = worker_state::withdrawn;
                w->work_event.signal();
            }
        }
    }
    scoped_lock lock(pool.request_mutex);
    pool.running = false;
    pool.limits = nullptr;
    pool.shared.reset_limits();
    pool.totals.time += elapsed;
    pool.totals.full_width_nodes += full_width;
    pool.totals.quiescence_nodes += quiescence;
    calc_profile& sum = pool.totals.profile;
    sum.first_move_time += profile.first_move_time;
    sum.parallel_time += profile.parallel_time;
    sum.busy_time += profile.busy_time;
    sum.jobs += profile.jobs;
    sum.dropped_jobs += profile.dropped_jobs;
    sum.dropped_time += profile.dropped_time;
    sum.researches += profile.researches;
    sum.helper_jobs += profile.helper_jobs;
    sum.helper_time += profile.helper_time;
}

// Generates the legal moves with their root sort values, sorted. Returns the
// number of moves.
int generate_root_moves(position const& p, color side, check_map const& map, move_info* list) {
    std::fill(list, list + max_legal_moves, move_info{});
    move_info* end = list;
    generate_legal_moves(p, side, end, map);
    for (move_info* m = list; m != end; ++m) {
        // Summed in 64 bits: a victim worth more than 2147 (the king's 20000)
        // would overflow 32; such values are clamped, the others kept as they are.
        int64_t value = quiet_move_score(p, side, m->mv);
        if (is_capture(m->mv))
            value += int64_t(eval_values.mg_material_values[m->mv.captured_piece]) * 1000000 -
                     eval_values.mg_material_values[m->mv.piece];
        m->sort_value = int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
    }
    sort_moves(list, end);
    return int(end - list);
}

// Keeps, in their order, the root moves that the limits allow; all of them
// when the limits name none of them. Returns the number kept.
int restrict_root_moves(move_info* list, int count, std::vector<move> const& allowed) {
    if (allowed.empty()) return count;
    auto const is_allowed = [&](move_info const& m) {
        return std::find(allowed.begin(), allowed.end(), m.mv) != allowed.end();
    };
    if (std::none_of(list, list + count, is_allowed)) return count;
    return int(std::stable_partition(list, list + count, is_allowed) - list);
}

// Writes the result of a position without legal moves and its score.
int report_game_end(check_map const& map, color side, bool blank_line_on_stalemate) {
    if (map.in_check()) {
        if (side == white) {
            write_diagnostic("BLACK WINS");
            return -mate_score;
        }
        write_diagnostic("\nWHITE WINS");
        return mate_score;
    }
    if (side == black && blank_line_on_stalemate) logger::write_line(std::cout, "");
    write_diagnostic("DRAW");
    return 0;
}

// The first root list: the sorted moves in a random order, each with a
// chain of two nodes (the move, then an empty reply node).
void build_first_root_list(worker_pool& pool, move_info const* moves, int count) {
    pool.root_list.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        pv_node* const first = pool.nodes.take();
        pv_node* const reply = pool.nodes.take();
        first->mv = moves[i].mv;
        first->next = reply;
        insert_root_entry(pool.root_list, int32_t(uint32_t(pool.random.next())), moves[i], first);
    }
}

// Reports a bound of worker w's root move, whose aspiration window has just
// failed; runs on the thread that searches the job, which holds no lock.
void report_window_failure(processing_thread& w, int score, bool high) {
    worker_pool& pool = *static_cast<worker_pool*>(w.reporter);
    scoped_lock lock(pool.pool_mutex);
    if (!pool.callback || w.state != worker_state::assigned) return;
    search_line line;
    line.depth = w.depth;
    line.selective_depth = std::max(pool.selective_depth, w.context.selective_depth);
    line.score = score;
    line.bound = high ? score_bound::lower : score_bound::upper;
    line.nodes = pool.shared.searched_nodes();
    line.elapsed = now() - pool.start;
    line.variation = w.variation;
    pool.callback->on_search_line(*pool.root, pool.side, line);
}

// Writes a job into an idle worker and wakes it: the root move at index of
// the root list, searched against best, with an aspiration window around
// previous when best is -mate_score.
void assign_job(calculation& c, processing_thread& w, root_entry const& e, size_t index, int depth, int best,
                int previous, bool helper) {
    w.root = c.root;
    w.side = c.side;
    w.root_move = e.info;
    w.root_index = int32_t(index);
    w.depth = int16_t(depth);
    w.quiescence_depth = int16_t(c.pool.config.quiescence_depth);
    w.previous_score = int16_t(previous);
    w.best_so_far = int16_t(best);
    w.variation = e.chain;
    w.clock = c.clock;
    w.seen = c.history;
    w.helper = helper;
    // With one line the first move's failed window is worth a line of its own.
    bool const reports_bounds = !helper && c.lines == 1 && best == worst_score;
    w.window_failed = reports_bounds ? report_window_failure : nullptr;
    w.reporter = &c.pool;
    w.context.cancelled.store(false, std::memory_order_relaxed);
    w.state = worker_state::assigned;
    w.handed_out = now();
}

// Starts the helpers, the workers besides the first, before the
// calculation's first root move: each runs an iterative deepening of its own
// over all the root moves (see processing_thread), in the root list's order,
// from the running iteration (one deeper on odd helper numbers), into the
// shared transposition table only. A helper goes on past the calculation's
// deepest iteration, whose search still finds its deeper entries, until the
// calculation ends and cancels it. Waking them costs a few microseconds, far
// less than the shortest search a time control leaves.
void hand_out_helpers(calculation& c, iteration const& it) {
    worker_pool& pool = c.pool;
    // A weakened level searches alone, so that its node budget buys the
    // same search, and its calibration holds, at every thread count.
    if (c.helpers_started || pool.workers.size() < 2 || pool.shared.aborted() || c.level_nodes != 0) return;
    c.helpers_started = true;
    std::vector<root_entry> const& list = pool.root_list;
    for (size_t i = 1; i < pool.workers.size(); ++i) {
        processing_thread& w = *pool.workers[i];
        assign_job(c, w, list.front(), 0, it.depth, worst_score, c.previous, true);
        w.helper_number = int32_t(i);
        w.depth = int16_t(std::min(it.depth + int(i % 2), max_search_depth));
        w.helper_moves = int32_t(list.size());
        for (size_t k = 0; k < list.size(); ++k) w.root_moves[k] = list[k].info;
        ++c.profile.helper_jobs;
        w.work_event.signal();
    }
}

// Searches the iteration's next root move on the calculating thread itself,
// with the first worker's context. Handing each root move to a worker's
// thread and waking the manager again for its result took a tenth of the
// time of a one-thread search in thread wake-ups. The pool mutex is
// released while the move is searched, so that stops, changed limits and
// progress reports get through; the search checks the deadline and the node
// budget itself.
void search_here(calculation& c, iteration& it, scoped_lock& lock) {
    std::vector<root_entry> const& list = c.pool.root_list;
    if (it.next >= list.size() || c.pool.shared.aborted()) return;
    hand_out_helpers(c, it);
    processing_thread& w = *c.pool.workers.front();
    size_t const index = it.next++;
    assign_job(c, w, list[index], index, it.depth, threshold(c, it), previous_score_of(c, index), false);
    lock.unlock();
    processing_thread::outcome const found = w.work();
    lock.lock();
    w.finish(found);
}

// Tells the search threads when the hard time limit of the running
// calculation passes; they raise the abort flag themselves at that moment,
// and the manager waits for results until then. Called under the request
// mutex when the calculation starts and whenever its limits change, so that
// the last deadline written is that of the newest limits.
void publish_deadline(worker_pool& pool) {
    if (!pool.limits) return;
    duration const limit = pool.limits->hard.load(std::memory_order_relaxed);
    timestamp const deadline = limit >= no_deadline - pool.start ? no_deadline : pool.start + limit;
    pool.shared.deadline.store(deadline, std::memory_order_relaxed);
}

// Raises the abort flag when the time limit or the node budget has passed
// and no search thread has raised it yet (a job's last nodes are handed on
// after its search has returned), and reports, once per calculation, which
// of them aborted the search.
void enforce_limits(calculation& c, iteration const& it) {
    search_shared& shared = c.pool.shared;
    shared.check_limits();
    if (c.abort_written) return;
    char const* const report = shared.deadline_reached.load(std::memory_order_relaxed)
                                   ? "Triggering search abort due to time limit at depth "
                               : shared.node_limit_reached.load(std::memory_order_relaxed)
                                   ? "Triggering search abort due to node limit at depth "
                                   : nullptr;
    if (!report) return;
    c.abort_written = true;
    write_diagnostic(report + std::to_string(it.depth));
}

// Hands one exact line to the callback.
void report_line(calculation& c, int depth, int selective_depth, int rank, int score,
                 pv_node const& variation) {
    search_line line;
    line.depth = depth;
    line.selective_depth = selective_depth;
    line.rank = rank;
    line.lines = c.lines;
    line.score = score;
    line.nodes = c.pool.shared.searched_nodes();
    line.elapsed = c.elapsed();
    line.variation = &variation;
    c.callback.on_search_line(c.root, c.side, line);
}

// Reports the first `lines` entries of the root list, best first, as the
// lines of depth.
void report_root_lines(calculation& c, int depth, int selective_depth) {
    std::vector<root_entry> const& list = c.pool.root_list;
    size_t const count = std::min(list.size(), size_t(c.lines));
    for (size_t i = 0; i < count; ++i)
        report_line(c, depth, selective_depth, int(i) + 1, list[i].score, *list[i].chain);
    c.list_reported = true;
}

// Takes in every finished job; results that arrive after an abort are
// dropped, and so are those of the helpers, which only fill the table.
void collect_results(calculation& c, iteration& it) {
    for (auto const& w : c.pool.workers) {
        if (w->state != worker_state::done) continue;
        w->state = worker_state::idle;
        timestamp const arrival = now();
        c.profile.busy_time += arrival - w->handed_out;
        if (w->helper) {
            c.profile.helper_time += arrival - w->handed_out;
            continue;
        }
        it.selective_depth = std::max(it.selective_depth, int(w->selective_depth));
        c.pool.selective_depth = it.selective_depth;
        if (!it.first_done) it.first_done = arrival;
        if (c.pool.shared.aborted()) {
            ++c.profile.dropped_jobs;
            c.profile.dropped_time += arrival - w->handed_out;
            continue;
        }
        ++c.profile.jobs;
        c.profile.researches += w->researched;
        ++it.evaluated;
        c.pool.searched = it.evaluated;
        insert_root_entry(it.new_list, w->result, w->root_move, w->variation);
        if (w->variation->mv != w->root_move.mv) write_diagnostic("FAIL: Wrong PV move");
        if (w->result > it.best) {
            // With several lines they are reported together when the
            // iteration is complete.
            if (c.lines == 1) report_line(c, it.depth, it.selective_depth, 1, w->result, *w->variation);
            c.last_reported_depth = it.depth;
            it.best = w->result;
        }
    }
}

// Decides after a complete or aborted iteration whether to go deeper.
void check_iteration_end(calculation& c, iteration const& it) {
    if (c.pool.shared.aborted()) {
        std::ostringstream line;
        line << "Aborted with " << it.evaluated << " of " << c.pool.root_list.size()
             << " moves evaluated at current depth";
        write_diagnostic(line.str());
        return;
    }
    duration const elapsed = c.elapsed();
    bool const mate = is_mate(it.best);
    if (!mate && elapsed > c.soft_limit()) {
        write_diagnostic("Not increasing depth due to time limit. Elapsed: " +
                         std::to_string(to_milliseconds(elapsed)) + " ms");
        c.pool.shared.set_abort(true);
    }
    if (c.pool.shared.node_budget_spent()) {
        write_diagnostic("Not increasing depth due to node limit");
        c.pool.shared.set_abort(true);
    }
    if (c.level_nodes != 0 && c.pool.shared.searched_nodes() >= c.level_nodes) {
        write_diagnostic("Not increasing depth due to the level's node limit");
        c.pool.shared.set_abort(true);
    }
    // Without a mate target any mate better than the one to beat ends the
    // search; with one, only a mate in at most that many moves.
    bool const mate_found =
        c.limits.mate > 0 ? it.best >= mate_in_moves(c.limits.mate) : mate && it.best > c.mate_score_to_beat;
    if (mate_found && it.depth < c.max_depth) {
        write_diagnostic("Early break due to mate at " + std::to_string(it.depth));
        c.pool.shared.set_abort(true);
    }
}

// Replaces the root list by the iteration's results. Runs when no job is
// out, so the chains of moves that were not evaluated can be recycled.
void replace_root_list(calculation& c, iteration& it) {
    std::vector<root_entry>& list = c.pool.root_list;
    if (it.new_list.empty()) {
        c.score_out = c.previous;
        return;
    }
    if (!c.pool.shared.aborted() && list.size() != it.new_list.size())
        write_diagnostic("FAIL: A move gone missing! " + std::to_string(list.size()) + " " +
                         std::to_string(it.new_list.size()));
    if (!contains_move(it.new_list, list.front().info.mv))
        write_diagnostic("FAIL: Old best move not evaluated?");
    for (root_entry const& old : list) {
        bool kept = false;
        for (root_entry const& e : it.new_list) kept = kept || e.chain == old.chain;
        if (!kept) c.pool.nodes.give_back(old.chain);
    }
    list.swap(it.new_list);
    c.score_out = it.best;
    c.previous = int16_t(it.best);
    c.list_depth = it.depth;
    c.list_reported = false;
}

// One iteration at depth d: the root moves one after another on this
// thread, the first in an aspiration window, the rest against the best so
// far; the helpers, once started, search on beside it.
void run_iteration(calculation& c, int d) {
    iteration it{d, {}};
    it.new_list.reserve(c.pool.root_list.size());
    timestamp const begin = now();
    scoped_lock lock(c.pool.pool_mutex);
    c.pool.depth = d;
    c.pool.selective_depth = 0;
    c.pool.searched = 0;
    c.pool.shared.iteration_depth.store(d, std::memory_order_relaxed);
    for (;;) {
        search_here(c, it, lock);
        enforce_limits(c, it);
        collect_results(c, it);
        if (it.next >= c.pool.root_list.size() || c.pool.shared.aborted()) break;
    }
    timestamp const end = now();
    timestamp const first_done = it.first_done ? it.first_done : end;
    c.profile.first_move_time += first_done - begin;
    c.profile.parallel_time += end - first_done;
    c.last_iteration = end - begin;
    check_iteration_end(c, it);
    bool const complete = it.evaluated == int(c.pool.root_list.size());
    replace_root_list(c, it);
    if (c.lines > 1 && complete) report_root_lines(c, d, it.selective_depth);
}

// The running calculation's progress, read under the pool mutex; false when
// none runs. The current move is the root move being searched.
bool read_status(worker_pool const& pool, search_progress& progress) {
    if (!pool.root) return false;
    progress = search_progress{};
    progress.depth = pool.depth;
    progress.selective_depth = pool.selective_depth;
    progress.root_moves = int(pool.root_list.size());
    progress.searched = pool.searched;
    for (auto const& w : pool.workers) {
        if (w->state != worker_state::assigned || w->helper) continue;
        if (progress.current.piece != none && w->root_index + 1 >= progress.current_number) continue;
        progress.current = w->root_move.mv;
        progress.current_number = w->root_index + 1;
    }
    progress.nodes = pool.shared.searched_nodes();
    progress.elapsed = now() - pool.start;
    return true;
}

// Hands the callback the calculation's progress about once a second, from
// a thread of its own that runs while one calculation runs. It takes the
// pool mutex for each report, which the manager releases whenever it waits
// for the workers or searches a root move itself.
class progress_ticker final : public thread {
public:
    static constexpr duration interval = 1000000;  // microseconds

    explicit progress_ticker(worker_pool& pool) : pool_(pool), start_(now()) { spawn(); }
    ~progress_ticker() override { stop(); }

    // Ends the thread; the callback is not called again.
    void stop() {
        {
            scoped_lock lock(pool_.pool_mutex);
            quitting_ = true;
            wake_.signal();
        }
        join();
    }

    void run() override {
        scoped_lock lock(pool_.pool_mutex);
        for (timestamp next = start_ + interval;; next += interval) {
            for (timestamp t = now(); !quitting_ && t < next; t = now()) wake_.wait_for(lock, next - t);
            if (quitting_) return;
            search_progress progress;
            if (read_status(pool_, progress) && pool_.callback)
                pool_.callback->on_progress(*pool_.root, pool_.side, progress);
            // A late tick (a busy machine) is not made up for: the next one
            // comes a whole interval after this report, not at once.
            timestamp const t = now();
            if (t > next + interval) next = t;
        }
    }

private:
    worker_pool& pool_;
    timestamp const start_;
    bool quitting_ = false;  // guarded by the pool mutex
    event wake_;
};

// The weakened choice: draws the move from the exact lines of the root list
// (see choose_root_index) and puts it first, with its score as the result.
// True when another move than the best was chosen.
bool choose_weaker_move(calculation& c, skill_plan const& plan) {
    std::vector<root_entry>& list = c.pool.root_list;
    if (c.list_depth == 0 || list.size() < 2) return false;
    // The level's own lines: a GUI that shows more does not widen the draw.
    size_t const count = std::min(list.size(), size_t(std::min(c.lines, plan.lines)));
    std::vector<int> scores(count);
    for (size_t i = 0; i < count; ++i) scores[i] = list[i].score;
    size_t const chosen = choose_root_index(scores.data(), count, plan, c.pool.random.next());
    if (chosen == 0) return false;
    std::rotate(list.begin(), list.begin() + std::ptrdiff_t(chosen),
                list.begin() + std::ptrdiff_t(chosen) + 1);
    c.score_out = list.front().score;
    return true;
}

// The node budget of two limits, 0 meaning none.
uint64_t tighter_node_limit(uint64_t a, uint64_t b) {
    if (a == 0 || b == 0) return std::max(a, b);
    return std::min(a, b);
}

}  // namespace

void new_best_move_callback::on_search_line(position const& p, color c, search_line const& line) {
    if (line.rank == 1 && line.bound == score_bound::exact)
        on_new_best_move(p, c, line.depth, line.score, line.nodes, line.elapsed, *line.variation);
}

void new_best_move_callback::on_new_best_move(position const&, color, int depth, int evaluation,
                                              uint64_t nodes, duration const&, pv_node const& variation) {
    std::ostringstream line;
    line << "Best so far: " << std::setw(2) << depth << ' ' << std::setw(7) << evaluation << ' '
         << std::setw(10) << nodes << ' ';
    for (pv_node const* n = &variation; n && n->mv.piece != none; n = n->next)
        line << move_to_string(n->mv) << ' ';
    write_diagnostic(line.str());
}

calc_manager::calc_manager(calc_config const& config, transposition_table& table, pawn_hash_table& pawns,
                           random_source& random)
    : pool(*new worker_pool(config, table, pawns, random)) {
    pool.workers = make_pool_workers(std::max(1, config.threads), pool.pool_mutex, pool.result_event,
                                     pool.shared, table, pawns);
}

calc_manager::~calc_manager() {
    {
        scoped_lock lock(pool.pool_mutex);
        if (any_worker_busy(pool))
            pool.shared.set_abort(true);  // a withdrawn job must not run on at full depth
        for (auto const& w : pool.workers) {
            w->state = worker_state::quit;
            w->work_event.signal();
        }
    }
    pool.workers.clear();  // joins every thread
    release_root_list(pool.root_list, pool.nodes);
    delete &pool;
}

void calc_manager::limits_changed() {
    scoped_lock lock(pool.request_mutex);
    publish_deadline(pool);
}

void calc_manager::announce_calc() {
    scoped_lock lock(pool.request_mutex);
    pool.announced = true;
}

void calc_manager::request_stop() {
    scoped_lock lock(pool.request_mutex);
    if (pool.running) pool.shared.set_abort(true);
    if (pool.announced) pool.stop_requested = true;
}

calc_totals calc_manager::totals() const {
    scoped_lock lock(pool.request_mutex);
    return pool.totals;
}

bool calc_manager::status(search_progress& progress) {
    scoped_lock lock(pool.pool_mutex);
    return read_status(pool, progress);
}

bool calc_manager::calc(position const& p, color c, move& best_move, int& best_score,
                        search_limits const& limits, int32_t clock, seen_positions const& seen,
                        int16_t mate_score_to_beat, new_best_move_callback& callback) {
    // Without memory for a single worker there is no search: the reply is
    // chosen without one.
    if (pool.workers.empty()) {
        best_move = quick_move(pool.table, p, c, limits.root_moves);
        best_score = 0;
        return best_move.piece != none;
    }
    duration const hard = limits.hard.load(std::memory_order_relaxed);
    write_diagnostic(!limits.timed()
                         ? std::string("Pondering...")
                         : "Current move time limit is " + std::to_string(to_milliseconds(hard)) + " ms");
    begin_calculation(pool);

    check_map map;
    build_check_map(map, p, c);
    int count = generate_root_moves(p, c, map, pool.moves.get());
    if (count == 0) {
        best_score = report_game_end(map, c, limits.blank_line_on_stalemate);
        end_calculation(pool, 0, 0, 0, calc_profile{});
        return false;
    }
    count = restrict_root_moves(pool.moves.get(), count, limits.root_moves);
    build_first_root_list(pool, pool.moves.get(), count);

    skill_plan const plan = plan_for_elo(limits.elo);
    int max_depth = limits.depth > 0 ? std::min(limits.depth, max_search_depth) : pool.config.depth;
    if (plan.depth > 0) max_depth = std::min(max_depth, plan.depth);
    calculation state{pool,     p,        c, limits, clock, bounded_history(seen), mate_score_to_beat,
                      callback, max_depth};
    state.lines = std::clamp(std::max(limits.lines, plan.lines), 1, count);
    state.level_nodes = plan.nodes;
    state.level_hard_nodes = tighter_node_limit(limits.nodes, plan.nodes * level_hard_node_factor);
    timestamp const started = now();
    state.start = limits.origin != 0 ? std::min(limits.origin, started) : started;
    state.static_evaluation = evaluate(p, c, pool.pawns);
    {
        scoped_lock lock(pool.request_mutex);
        pool.limits = &limits;
        pool.start = state.start;
        publish_deadline(pool);
        pool.shared.node_limit.store(limits.nodes, std::memory_order_relaxed);
    }
    {
        scoped_lock lock(pool.pool_mutex);
        pool.root = &p;
        pool.side = c;
        pool.callback = &callback;
        pool.depth = pool.selective_depth = pool.searched = 0;
        search_line first;
        first.lines = state.lines;
        first.score = state.static_evaluation;
        first.variation = pool.root_list.front().chain;
        callback.on_search_line(p, c, first);
    }
    std::unique_ptr<progress_ticker> ticker;
    if (callback.wants_progress()) ticker = std::make_unique<progress_ticker>(pool);

    // Depth 1 is searched when it is the deepest iteration asked for.
    for (int d = std::min(state.max_depth % 2 + 2, state.max_depth); d <= state.max_depth; ++d) {
        run_iteration(state, d);
        if (state.level_nodes != 0 && state.list_depth != 0)
            pool.shared.node_limit.store(state.level_hard_nodes, std::memory_order_relaxed);
        if (pool.shared.aborted()) break;
    }

    ticker.reset();
    bool const weaker_choice = weakens(plan) && choose_weaker_move(state, plan);
    root_entry const& first = pool.root_list.front();
    best_move = first.info.mv;
    best_score = state.score_out;
    duration const elapsed = state.elapsed();
    {
        scoped_lock lock(pool.pool_mutex);
        if (state.lines == 1 || state.list_depth == 0) {
            // Before any result (nothing reported beyond depth 0) the stored
            // scores are the random keys of the first order, meaningless to
            // a GUI: report the static evaluation instead.
            int const reported = state.last_reported_depth != 0 ? first.score : state.static_evaluation;
            report_line(state, state.last_reported_depth, pool.selective_depth, 1, reported, *first.chain);
        } else if (!state.list_reported) {
            // An iteration cut short: its moves with a score.
            report_root_lines(state, state.list_depth, pool.selective_depth);
        }
        // A weakened choice is shown last as the best line, so that the
        // reply expected after it is the one of its own variation.
        if (weaker_choice)
            report_line(state, state.list_depth, pool.selective_depth, 1, first.score, *first.chain);
        pool.root = nullptr;
        pool.callback = nullptr;
    }

    uint64_t const full_width = pool.shared.full_width_nodes.load(std::memory_order_relaxed);
    uint64_t const quiescence = pool.shared.quiescence_nodes.load(std::memory_order_relaxed);
    write_search_statistics(full_width, quiescence, elapsed, pool.table, pool.pawns);
    pool.shared.full_width_nodes.store(0, std::memory_order_relaxed);
    pool.shared.quiescence_nodes.store(0, std::memory_order_relaxed);
    end_calculation(pool, elapsed, full_width, quiescence, state.profile);
    return true;
}
