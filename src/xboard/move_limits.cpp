// How long and how deep the xboard front end searches.
#include "xboard/move_limits.h"

#include <algorithm>
#include <atomic>

#include "shell/settings.h"

// The margin both protocols keep for the GUI and the pipe.
static duration move_overhead() { return from_milliseconds(settings.move_overhead_ms); }

duration fixed_move_time_limit(duration move_time) { return fixed_budget(move_time, move_overhead()).hard; }

duration set_own_move_limits(xboard_state& s, search_limits& limits) {
    limits.depth = s.depth_limit;
    // The GUI's clock has run since the command that made the engine think.
    limits.origin = s.clock.think_start;
    if (s.move_time > 0) {
        duration const limit = fixed_move_time_limit(s.move_time);
        limits.soft.store(limit, std::memory_order_relaxed);
        limits.hard.store(limit, std::memory_order_relaxed);
        return limit;
    }
    // "st" replaces the clock: GUIs that send it may send clock values that
    // do not run, so only this branch reads time_remaining.
    think_budget const budget = xboard_budget(s.clock, s.game.ply, move_overhead());
    limits.soft.store(budget.soft, std::memory_order_relaxed);
    limits.hard.store(budget.hard, std::memory_order_relaxed);
    return budget.hard;
}
