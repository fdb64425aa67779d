// The xboard search thread: timed searches, pondering and analysis.
#pragma once

#include <memory>
#include <string>

#include "board/move.h"
#include "search/calc_manager.h"
#include "search/game_record.h"
#include "util/clock.h"
#include "util/thread.h"
#include "xboard/xboard_state.h"

// Runs the calculation manager for the xboard front end. One run either
// searches the engine's own move (and may go on pondering, again and again
// while the opponent plays the expected moves) or searches without limit
// (analysis). The command loop and this thread share the game record under
// `lock`; the thread searches a copy of it, so that commands that leave the
// game alone can run beside a search. A result that arrives after stop() is
// dropped.
//
// Pondering: after its move the engine searches the position behind the
// reply its variation expects, on the opponent's time. When that reply
// comes (ponder_hit), the same search goes on as the search of the engine's
// move, under the clock's limits counted from its start, so that the time
// it has already spent counts. Any other command that changes the game
// stops it. Without an expected reply the engine ponders on the position
// itself, which fills the table but is stopped by every move.
class xboard_thread : public thread, public new_best_move_callback {
public:
    explicit xboard_thread(xboard_state& s) : state(&s), limits(s.eng.limits()) {}
    ~xboard_thread() override;

    // With `lock` held and no run going (after stop()): starts the timed
    // search of the engine's move in the state's game, with the limits of
    // own_move_budget counted from the clock's think start.
    void start_own_move();
    // With `lock` held and no run going: starts a search without limit of
    // the state's game (at most "sd" deep).
    void start_analysis();
    // Without `lock`: stops a running search and waits for the thread; a
    // result not yet played is dropped. Harmless when nothing runs.
    void stop();

    // Waits for the thread, calls change (which may change the engine's
    // settings and prepare its table anew, which ends the worker pool first),
    // then brings the pool to the thread_count setting's size. Only between
    // runs, after stop(), and without `lock`, which the workers' reports take
    // while they hold the pool mutex.
    template <class function>
    void rebuild_workers(function const& change) {
        join();
        change();
        state->eng.prepare();
    }

    // The following with `lock` held.
    // Whether a run searches the engine's own move, whose result stop()
    // would drop.
    bool searching_own_move() const { return phase == run_phase::own_move; }
    // Whether a run searches on the opponent's time (either kind of pondering).
    bool pondering() const { return phase == run_phase::ponder || phase == run_phase::ponder_here; }
    // Whether a run analyses.
    bool analysing() const { return phase == run_phase::analysis; }
    // "?": the search of the engine's move ends as soon as it has finished
    // an iteration (at once when it has) and plays its move. False when no
    // such search runs.
    bool move_now();
    // The opponent has played m at read_time. When the run ponders on
    // exactly that reply, records it, starts the engine's think on the
    // clock, turns the ponder search into the search of the engine's move
    // and returns true; the caller then calls limits_changed() once it has
    // released `lock`. Otherwise false, changing nothing.
    bool ponder_hit(move const& m, timestamp read_time);

    // The move the last reported variation expects in position p with side
    // to move, either its first move or the reply to it; while pondering on
    // an expected reply, that reply. Empty when there is none.
    move hint(position const& p, color side) const;

    // Without `lock`: hands the changed limits of a ponder hit to the search.
    void limits_changed() { state->eng.manager().limits_changed(); }
    // Without `lock` (the manager takes its pool mutex): the status line
    // "stat01: TIME NODES DEPTH LEFT TOTAL MOVE" of the running search, in
    // centiseconds and nodes, the iteration's depth, its root moves not yet
    // scored and all of them, and a root move being searched; empty when
    // no search runs.
    std::string status_line();

    void run() override;
    void on_new_best_move(position const& p, color c, int depth, int evaluation, uint64_t nodes,
                          duration const& elapsed, pv_node const& variation) override;
    // With several lines (MultiPV), the lines after the best one are shown
    // as thinking output too.
    void on_search_line(position const& p, color c, search_line const& line) override;

    mutex lock;  // the front-end lock guarding the game record

private:
    enum class run_phase {
        idle,
        own_move,     // the engine's move, timed
        ponder,       // the position behind the expected reply, until it comes
        ponder_here,  // the position itself, on the opponent's time (no reply expected)
        analysis,     // without limit
    };

    // Starts the thread on the copy of the game in `searched`; `lock` held.
    void launch(run_phase kind);
    // Puts the limits of the engine's move in force, counted from `origin`
    // (0: from the start of the calculation); returns the hard limit.
    duration set_own_move_limits(timestamp origin);
    // Sets untimed limits, at most "sd" deep, for a new calculation.
    void set_untimed_limits();
    // Writes one thinking-output line (when posting, else to standard
    // error), its variation completed from the table.
    void write_thinking(position const& p, color c, int depth, int evaluation, uint64_t nodes,
                        duration elapsed, pv_node const& variation);
    // Announces, records and accounts for the engine's searched move.
    void play_searched_move(move const& m, int result_score);
    // After the engine's move: sets up pondering when it is on; false when
    // the run ends instead.
    bool begin_pondering(int result_score);

    // The engine's worker pool, made when first needed.
    calc_manager& manager() { return state->eng.manager(); }
    // The Move Overhead, kept from every think for the GUI and the pipe.
    duration move_overhead() const { return from_milliseconds(state->eng.settings().move_overhead_ms); }

    xboard_state* state;
    search_limits& limits;  // of the running calculation: the engine's

    game_record searched{};  // the game the running calculation searches
    run_phase phase = run_phase::idle;
    bool stopped = false;
    bool move_now_asked = false;  // "?" came: the search ends after its first finished iteration
    int first_depth = 0;          // of the calculation's first report beyond depth 0
    bool iteration_done = false;  // the calculation has finished an iteration
    duration own_move_limit = 0;  // the hard limit of the engine's move, for the clock's bookkeeping
    event wake;                   // a ponder search that ended early waits for the hit or the stop
    move expected_reply{};        // the reply ponder searches behind
    // The last reported variation's root and first two moves, for "hint".
    position pv_root{};
    color pv_side = white;
    move pv_first{};
    move pv_reply{};
};

// The thinking-output score: centipawns, 100000 + N for a mate in N moves
// and -100000 - N when mated in N moves.
int thinking_score(int evaluation);

// The engine's turn in play mode (called with the front-end lock and no
// run going): plays a book move at once or starts the timed search.
void think(xboard_thread& t, xboard_state& s, timestamp read_time);
