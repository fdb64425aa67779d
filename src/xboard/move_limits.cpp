// How long and how deep the xboard front end searches.
#include "xboard/move_limits.h"

duration fixed_move_time_limit(xboard_clock const& clock, duration move_time) {
    return fixed_budget(move_time, clock.internal_overhead + clock.communication_overhead).hard;
}

think_budget own_move_budget(xboard_state& s) {
    if (s.move_time > 0) {
        duration const limit = fixed_move_time_limit(s.clock, s.move_time);
        return {limit, limit};
    }
    // "st" replaces the clock: GUIs that send it may send clock values that
    // do not run, so only this branch reads time_remaining.
    return xboard_budget(s.clock, s.game.ply);
}
