// The xboard search thread: timed searches, pondering and analysis.
#pragma once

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
    explicit xboard_thread(xboard_state& s) : state(&s) {}
    ~xboard_thread() override;

    // Waits for a previous run to end, then starts a run; infinite skips
    // the timed search.
    void start(bool infinite_search);
    // Stops a running search, waits for the thread and returns the best
    // move reported so far (empty when none), forgetting it.
    move stop();

    void run() override;
    void on_new_best_move(position const& p, color c, int depth, int evaluation, uint64_t nodes,
                          duration const& elapsed, pv_node const& variation) override;

    mutex lock;  // the front-end lock guarding the game record

private:
    // Announces, records and accounts for the engine's searched move.
    void play_searched_move(move const& m, int result_score, duration limit);

    calc_manager cmgr;
    bool stopped = false;
    xboard_state* state;
    move best_move{};
    bool infinite = false;
};

// The engine's turn in play mode (called with the front-end lock held):
// plays a book move at once or starts the timed search.
void think(xboard_thread& t, xboard_state& s, timestamp read_time);
