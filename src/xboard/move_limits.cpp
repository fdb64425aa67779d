// How long and how deep the xboard front end searches.
#include "xboard/move_limits.h"

#include <algorithm>
#include <atomic>

duration fixed_move_time_limit(xboard_clock const& clock, duration move_time) {
    duration const overhead = clock.internal_overhead + clock.communication_overhead;
    return std::max(move_time - overhead, from_milliseconds(1));
}

duration set_own_move_limits(xboard_state& s, search_limits& limits) {
    limits.depth = s.depth_limit;
    if (s.move_time > 0) {
        duration const limit = fixed_move_time_limit(s.clock, s.move_time);
        limits.soft.store(limit, std::memory_order_relaxed);
        limits.hard.store(limit, std::memory_order_relaxed);
        return limit;
    }
    // "st" replaces the clock: GUIs that send it may send clock values that
    // do not run, so only this branch reads time_remaining.
    duration const limit = clock_safe_limit(xboard_time_limit(s.clock, s.game.ply), s.clock.time_remaining);
    limits.soft.store(limit / 2, std::memory_order_relaxed);
    limits.hard.store(limit, std::memory_order_relaxed);
    return limit;
}
