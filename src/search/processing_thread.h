// A search worker of the calculation manager: one root move per job, or a helper deepening on its own.
#pragma once

#include <cstdint>
#include <memory>

#include "board/move.h"
#include "board/position.h"
#include "search/pv_node.h"
#include "search/search.h"
#include "search/search_context.h"
#include "search/seen_positions.h"
#include "util/clock.h"
#include "util/thread.h"

// Worker states. The manager sets idle -> assigned (hand out), done -> idle
// (collect), assigned -> withdrawn (end of a calculation) and anything ->
// quit; the worker sets assigned -> done and withdrawn -> idle. Every change
// happens under the pool mutex.
namespace worker_state {
constexpr int32_t idle = 0;
constexpr int32_t assigned = 1;   // a job is handed out or running
constexpr int32_t done = 2;       // the result is ready
constexpr int32_t withdrawn = 3;  // the job's result is to be dropped
constexpr int32_t quit = 4;
}  // namespace worker_state

// The bounds a root move is searched against, all from the root side's view.
struct root_window {
    int previous_score = -mate_score;  // best score of the previous iteration; -mate_score before the first
    int best_so_far = -mate_score;     // best score of this iteration so far; -mate_score for its first move
    int beta = mate_score;             // a later move's re-search goes up to here; best_so_far + 1: none
    // Called, when not null, after each aspiration search of the first move that failed
    // and before it is searched again: with the bound it found, and whether
    // it failed high. Not called once the search has been stopped.
    void (*window_failed)(void* context, int score, bool high) = nullptr;
    void* context = nullptr;
};

// Searches one root move of iteration depth (in plies) and returns its score
// from the root side's view. The child's history is the game history seen
// plus the child; a child that repeats a game position scores 0 unsearched.
// The first move of an iteration is searched in an aspiration window around
// the previous iteration's score, widened step by step on the side that
// fails until the score falls inside;
// a later move gets a null window at best_so_far and a search above it, up
// to beta, only when it beats it. reply receives the variation after the
// root move. searched_twice tells whether a second search was needed. The
// workers run every root move through this, and so may tests and tools.
int search_root_move(search_context& ctx, position const& root, color side, move const& root_move, int depth,
                     seen_positions const& seen, int32_t clock, root_window const& window, pv_node& reply,
                     bool& searched_twice);

// One worker and its thread. The job fields are written by the manager under
// the pool mutex while the worker is idle, and read by the worker after it
// has seen the assigned state; the worker searches without holding the
// mutex. The pool's first worker never starts its thread: the manager runs
// its jobs through work() and finish() on the calculating thread.
//
// A job is either a root move's own search (the first worker's), whose
// result goes into the root list and whose variation is written into the
// root entry's chain, or a helper's: an iterative deepening of its own over
// all the root moves of the calculation, from depth on, only to fill the
// shared transposition table; its scores and variations are thrown away. A
// helper follows the manager's running iteration: it never searches an
// iteration shallower than that one (one deeper on odd helper numbers), so
// that the threads spread over two depths. The manager cancels a helper
// (context.cancelled) when the calculation ends.
class processing_thread final : public thread {
public:
    // Its search context works with the pool's shared state and tables.
    processing_thread(mutex& pool_mutex, event& result_event, search_shared& shared,
                      transposition_table& table, pawn_hash_table& pawns);
    ~processing_thread() override;

    // Waits for jobs until the state becomes quit.
    void run() override;

    // What work() found: the root move's score and whether it needed a
    // second search.
    struct outcome {
        int16_t score;
        bool researched;
        int16_t selective_depth;  // deepest ply the job's search reached
    };
    // Searches the assigned job without the pool mutex. A helper's thread
    // does this in run(); for the first worker, whose thread is never
    // spawned, the manager calls it on the calculating thread.
    outcome work();
    // Takes in what work() found, under the pool mutex: the result of an
    // assigned job becomes done, a withdrawn job's is dropped.
    void finish(outcome const& found);

    mutex& pool_mutex;
    event& result_event;  // signalled whenever a job was finished or dropped
    event work_event;     // signalled whenever the manager changes the state

    // The job.
    position root{};                       // root position
    color side = white;                    // side to move at the root
    move_info root_move{};                 // the root move to search
    int16_t depth = 0;                     // iteration depth in plies
    int16_t quiescence_depth = 0;          // copy of the setting; the search uses its own fixed depth
    int16_t previous_score = -mate_score;  // best score of the previous iteration
    int16_t best_so_far = -mate_score;     // best score of this iteration when handed out
    int16_t result = 0;                    // the root move's score, root side's view
    bool researched = false;               // the result needed a second search (measurement only)
    int16_t selective_depth = 0;           // deepest ply the job's search reached
    int32_t root_index = 0;                // the root move's place in the iteration's order
    int32_t clock = 0;
    pv_node* variation = nullptr;  // the root entry's chain: root move, then the reply node
    seen_positions seen{};         // the game's positions up to the root
    bool helper = false;           // a helper's job: all root moves, own variation, results dropped
    int32_t helper_number = 0;     // a helper's place among the helpers, from 1
    int32_t helper_moves = 0;      // a helper's root moves, in root_moves, in the order they start in
    std::unique_ptr<move_info[]> root_moves{new move_info[max_legal_moves]};
    // Called from work() when the job's aspiration window fails (see
    // root_window); null: nobody is told.
    void (*window_failed)(processing_thread& worker, int score, bool high) = nullptr;
    void* reporter = nullptr;  // what window_failed reports to

    search_context context;
    int32_t state = worker_state::idle;
    timestamp handed_out = 0;  // set and read by the manager (measurement only)

private:
    // Searches the current job; runs without the pool mutex. Sets
    // searched_twice when a second search was needed.
    int search_job(bool& searched_twice);
    // A helper's iterative deepening; returns the score of its last complete
    // iteration (dropped by the manager).
    int search_as_helper();
    // A fresh reply node for a helper's job, given back when the job ends.
    pv_node& own_reply();

    pv_node* helper_reply = nullptr;
};
