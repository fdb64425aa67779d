// How long and how deep the xboard front end searches.
#include "xboard/move_limits.h"

duration fixed_move_time_limit(duration move_time, duration overhead) {
    return fixed_budget(move_time, overhead).hard;
}

think_budget own_move_budget(xboard_state& s, duration overhead) {
    if (s.move_time > 0) {
        duration const limit = fixed_move_time_limit(s.move_time, overhead);
        return {limit, limit};
    }
    // "st" replaces the clock: GUIs that send it may send clock values that
    // do not run, so only this branch reads time_remaining.
    return xboard_budget(s.clock, s.game.ply, overhead);
}
