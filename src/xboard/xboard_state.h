// The xboard front end's game record: position, histories, clock and mode.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "board/move.h"
#include "board/position.h"
#include "book/book_recorder.h"
#include "book/opening_book.h"
#include "engine/engine.h"
#include "search/game_record.h"
#include "util/clock.h"
#include "util/time_control.h"
#include "xboard/xboard_clock.h"

// What the engine does after a position change.
enum xboard_mode : int32_t { mode_force = 0, mode_play = 1, mode_analyze = 2 };

// One xboard session: the game record with the front end's own extras.
// position_history holds the position before each recorded half-move and is
// always as long as move_history; plies count from 1 at the start of a game.
struct xboard_state {
    // The settings and option values (a copy of the command line's), the
    // table, the worker pool and the running search's limits.
    engine eng;
    game_record game{};
    std::unique_ptr<opening_book> book;
    std::unique_ptr<book_recorder> recorder;  // records into book; ends before it
    xboard_clock clock{};
    xboard_mode mode = mode_force;
    color engine_side = black;
    std::vector<position> position_history;
    std::vector<move> move_history;
    bool post = true;
    duration move_time = 0;      // "st": the same think time for every engine move; 0: the clock decides
    int depth_limit = 0;         // "sd": deepest iteration of every search; 0: the depth setting
    int32_t pending_memory = 0;  // "memory" not yet applied, MiB; 0: none
    int32_t pending_cores = 0;   // "cores" not yet applied; 0: none

    xboard_state();  // opens the book the settings name and starts its recorder
};

// Starts a new game from the starting position in play mode, engine black.
void reset_game(xboard_state& s);
// Plays one half-move on the record, with the draw claim after 110
// reversible plies.
void record_move(xboard_state& s, move const& m);
// Takes back n half-moves; false when n is 0 or more than were recorded.
bool undo_moves(xboard_state& s, int n);
// Sets up the transposition table of the engine's `memory` setting unless it
// is in place; done before any clock runs ("protover", "new"), so that no
// move's time pays for it.
void prepare_table(xboard_state& s);
// Makes a request of `megabytes` the table size for the rest of the session
// and maps the table anew when the size changes (no search may run).
void resize_table(xboard_state& s, int32_t megabytes);
