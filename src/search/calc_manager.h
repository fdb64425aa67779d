// The calculation manager: iterative deepening over a pool of worker threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "board/position.h"
#include "search/pv_node.h"
#include "search/seen_positions.h"
#include "util/clock.h"
#include "util/time_control.h"

// How a reported score relates to the root move's true score.
enum class score_bound { exact, lower, upper };

// One line of search output: a root move's score and variation. With
// several lines shown (search_limits::lines), line k of an iteration is the
// k-th best root move, each with an exact score; a bound reports a root
// move whose aspiration window failed, before it is searched again.
struct search_line {
    int depth = 0;            // iteration depth; 0 for the report before any search
    int selective_depth = 0;  // deepest ply the iteration has reached so far
    int rank = 1;             // 1 for the best move
    int lines = 1;            // how many lines the calculation shows
    int score = 0;
    score_bound bound = score_bound::exact;
    uint64_t nodes = 0;
    duration elapsed = 0;
    pv_node const* variation = nullptr;  // the root move first; never null
};

// What a calculation is doing at one moment.
struct search_progress {
    int depth = 0;            // the running iteration
    int selective_depth = 0;  // deepest ply that iteration has reached so far
    move current{};           // a root move being searched; piece none when none is
    int current_number = 0;   // its place in the iteration's order, from 1
    int root_moves = 0;       // root moves the iteration searches
    int searched = 0;         // root moves of this iteration with a score
    uint64_t nodes = 0;
    duration elapsed = 0;
};

// Receives every new best root move of a calculation. The base
// implementation writes a "Best so far: " line to standard error.
class new_best_move_callback {
public:
    virtual void on_new_best_move(position const& p, color c, int depth, int evaluation, uint64_t nodes,
                                  duration const& elapsed, pv_node const& variation);
    // Every line of output; the base implementation hands the exact lines
    // of rank 1 to on_new_best_move. Called with the pool mutex held.
    virtual void on_search_line(position const& p, color c, search_line const& line);
    // True when on_progress is to be called about once a second while a
    // calculation runs.
    virtual bool wants_progress() const { return false; }
    // A calculation's progress, from a thread of the manager's own, with the
    // pool mutex held, never before the calculation has run a second.
    virtual void on_progress(position const&, color, search_progress const&) {}
};

// Where the time of the calculations went; measurement only.
struct calc_profile {
    duration first_move_time = 0;  // the iterations' first moves, each searched alone
    duration parallel_time = 0;    // the rest of the iterations
    duration busy_time = 0;        // summed over the jobs: from hand-out to collection
    uint64_t jobs = 0;             // results taken into the root lists
    uint64_t dropped_jobs = 0;     // results dropped because the search was aborted
    duration dropped_time = 0;     // summed over the dropped jobs: from hand-out to collection
    uint64_t researches = 0;       // jobs searched again after their null-window probe failed high
    uint64_t helper_jobs = 0;      // helpers started, whose searches only fill the table
    duration helper_time = 0;      // summed over the helpers: from hand-out to return or cancellation
};

// Running totals of every calculation of one manager.
struct calc_totals {
    duration time = 0;  // summed elapsed time, microseconds
    uint64_t full_width_nodes = 0;
    uint64_t quiescence_nodes = 0;
    calc_profile profile;
};

struct worker_pool;
class pawn_hash_table;
class random_source;
class transposition_table;

// How a manager is set up, fixed for its life.
struct calc_config {
    int threads = 1;                              // workers wanted (fewer when memory or threads run short)
    int depth = max_search_depth;                 // deepest iteration of a calculation whose limits name none
    int quiescence_depth = max_quiescence_depth;  // handed to the workers with each job
};

// What ends a calculation; the first limit reached ends it. The two time
// limits count from the start of calc (or the origin); a front end may
// change them while calc runs (a ponder search that becomes a timed one)
// and then calls calc_manager::limits_changed, which hands the new hard
// limit to the search threads. Both at duration_max means no time limit: the
// calculation runs until stopped, the depth is reached or a mate is found.
struct search_limits {
    std::atomic<duration> soft{duration_max};  // no new iteration starts after this
    std::atomic<duration> hard{duration_max};  // the running iteration is aborted after this
    int depth = 0;                             // deepest iteration, 1..max_search_depth; 0: the pool's
    uint64_t nodes = 0;                        // node budget, 0: none; the search is aborted once it is spent
    // Moves to mate, 0: none. With a number the search stops as soon as a
    // mate in at most that many moves is proven (and not on a longer mate).
    int mate = 0;
    std::vector<move> root_moves;  // when not empty, only those of the legal root moves are searched
    // A stalemate with black to move writes an empty line on standard output
    // before its report; a front end whose standard output carries protocol
    // lines only turns this off.
    bool blank_line_on_stalemate = true;
    // When the time limits start to run: the moment the GUI's command asked
    // for the search, whose clock runs from then (a search may start later,
    // after a book lookup or behind another one). 0: when calc starts.
    timestamp origin = 0;
    // Root moves shown with an exact score and a variation each, best first
    // (at most the number of root moves); 1: the best move alone.
    int lines = 1;
    // Playing strength as an Elo of the strength scale (search/skill.h): below
    // full strength the depth and nodes are limited further, more lines are
    // searched and the move is drawn from them. 0: full strength.
    int elo = 0;

    search_limits() = default;
    // The classic single think limit: iterations start until half of it has
    // passed, and the search is aborted when all of it has.
    explicit search_limits(duration limit)
        : soft(limit == duration_max ? duration_max : limit / 2), hard(limit) {}
    // The limits a front end's time management computed for one move.
    explicit search_limits(think_budget const& budget) : soft(budget.soft), hard(budget.hard) {}
    search_limits(search_limits const&) = delete;
    search_limits& operator=(search_limits const&) = delete;

    bool timed() const {
        return soft.load(std::memory_order_relaxed) != duration_max ||
               hard.load(std::memory_order_relaxed) != duration_max;
    }
};

// Owns config.threads workers for its whole life; calc runs on the caller's
// thread, and so does the search of the root moves, one after another: the
// first root move of every iteration with an aspiration window, the others
// with null windows. The first worker's context searches them, and its
// thread is never started. The other workers, the helpers, each run an
// iterative deepening of their own over the same root moves while the
// calculation lasts, only to fill the shared transposition table (see
// processing_thread).
//
// Stopping: a front end wakes its search thread to run calc and may receive
// "stop" before calc has cleared the abort flag. To make such a stop count,
// the front end calls announce_calc() when it decides to search (before it
// wakes the search thread); request_stop() then ends the announced
// calculation as soon as it starts, and a running one at once. A stop while
// nothing is announced or running changes nothing. A helper still running
// when calc returns is cancelled and withdrawn, and the next calc waits
// until it has stopped, so a later calculation never meets a helper of an
// earlier one.
class calc_manager {
public:
    // Starts the workers; every calculation searches with table and pawns
    // and draws its random root order (and a strength level's move) from
    // random, on the calculating thread. All three must outlive the manager
    // (table may be halved when memory runs short).
    calc_manager(calc_config const& config, transposition_table& table, pawn_hash_table& pawns,
                 random_source& random);
    virtual ~calc_manager();
    calc_manager(calc_manager const&) = delete;
    calc_manager& operator=(calc_manager const&) = delete;

    // Finds a move for side c. Returns false when c has no legal move.
    bool calc(position const& p, color c, move& best_move, int& best_score, search_limits const& limits,
              int32_t clock, seen_positions const& seen, int16_t mate_score_to_beat,
              new_best_move_callback& callback);

    // Marks that a calculation has been requested and calc is about to be
    // called for it; the next calc consumes the mark.
    void announce_calc();

    // Asks the running calculation, and an announced one that has not yet
    // started, to stop: the running one gets the abort flag, the announced one
    // returns at once with the first move of its (random) first order. Never
    // waits for the pool mutex, so it may be called while holding a lock that
    // the callback takes.
    void request_stop();

    // Makes the running calculation, if any, re-read its limits at once (a
    // ponder search that has become a timed one): the search threads and the
    // manager get its new deadline, and the new soft limit is checked when the
    // running iteration ends. Like request_stop it never waits for the pool
    // mutex, whatever the number of threads and however busy they are, so it
    // may be called while holding a lock that the callback takes.
    void limits_changed();

    // Time and nodes summed over every calculation so far.
    calc_totals totals() const;

    // The running calculation's progress; false when none runs. Takes the
    // pool mutex (see limits_changed).
    bool status(search_progress& progress);

private:
    worker_pool& pool;
};
