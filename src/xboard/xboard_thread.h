// The xboard search thread: timed searches, pondering and analysis.
#pragma once

#include <memory>

#include "board/move.h"
#include "search/calc_manager.h"
#include "util/clock.h"
#include "util/thread.h"
#include "xboard/xboard_state.h"

// Runs the calculation manager for the xboard front end. One run either
// searches the engine's own move (and may go on pondering) or searches
// without limit (analysis, pondering). The command loop and this thread
// share the game record under `lock`; a result that arrives after stop() is
// dropped.
class xboard_thread : public thread, public new_best_move_callback {
public:
    explicit xboard_thread(xboard_state& s) : cmgr(std::make_unique<calc_manager>()), state(&s) {}
    ~xboard_thread() override;

    // Waits for a previous run to end, then starts a run; infinite skips
    // the timed search.
    void start(bool infinite_search);
    // Stops a running search, waits for the thread and returns the best
    // move reported so far (empty when none), forgetting it.
    move stop();

    // Ends the worker pool, waiting for every job (so that no search touches
    // the tables), calls change, then builds a new pool of the thread_count
    // setting's size. Only between runs, after stop(), and without `lock`,
    // which the workers' reports take while they hold the pool mutex.
    template <class function>
    void rebuild_workers(function const& change) {
        join();
        cmgr.reset();
        change();
        cmgr = std::make_unique<calc_manager>();
    }

    // With `lock` held: whether a run is searching the engine's own move,
    // whose result stop() would drop.
    bool searching_own_move() const { return own_move; }
    // With `lock` held: the move the last reported variation expects in
    // position p with side to move, either its first move or the reply to
    // it; empty when the variation does not pass through p.
    move hint(position const& p, color side) const;

    void run() override;
    void on_new_best_move(position const& p, color c, int depth, int evaluation, uint64_t nodes,
                          duration const& elapsed, pv_node const& variation) override;
    // With several lines (MultiPV), the lines after the best one are shown
    // as thinking output too.
    void on_search_line(position const& p, color c, search_line const& line) override;

    mutex lock;  // the front-end lock guarding the game record

private:
    // Writes one thinking-output line (when posting, else to standard
    // error), its variation completed from the table.
    void write_thinking(position const& p, color c, int depth, int evaluation, uint64_t nodes,
                        duration elapsed, pv_node const& variation);
    // Announces, records and accounts for the engine's searched move.
    void play_searched_move(move const& m, int result_score, duration limit);

    std::unique_ptr<calc_manager> cmgr;
    bool stopped = false;
    xboard_state* state;
    move best_move{};
    bool infinite = false;
    bool own_move = false;  // from the start of a timed run until its move is played or dropped
    // The last reported variation's root and first two moves, for "hint".
    position pv_root{};
    color pv_side = white;
    move pv_first{};
    move pv_reply{};
};

// The thinking-output score: centipawns, 100000 + N for a mate in N moves
// and -100000 - N when mated in N moves.
int thinking_score(int evaluation);

// The engine's turn in play mode (called with the front-end lock held):
// plays a book move at once or starts the timed search.
void think(xboard_thread& t, xboard_state& s, timestamp read_time);
