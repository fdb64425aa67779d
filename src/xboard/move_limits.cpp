// How long and how deep the xboard front end searches.
#include "xboard/move_limits.h"

#include "shell/settings.h"

// The margin both protocols keep for the GUI and the pipe.
static duration move_overhead() { return from_milliseconds(settings.move_overhead_ms); }

duration fixed_move_time_limit(duration move_time) { return fixed_budget(move_time, move_overhead()).hard; }

think_budget own_move_budget(xboard_state& s) {
    if (s.move_time > 0) {
        duration const limit = fixed_move_time_limit(s.move_time);
        return {limit, limit};
    }
    // "st" replaces the clock: GUIs that send it may send clock values that
    // do not run, so only this branch reads time_remaining.
    return xboard_budget(s.clock, s.game.ply, move_overhead());
}
