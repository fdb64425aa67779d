// Time control: how long the engine may think and how unused time carries over.
#include "util/time_control.h"

#include <algorithm>
#include <iostream>
#include <limits>
#include <string>

#include "util/logger.h"

namespace {

// The planned time's floor: a search of a few plies, enough for a sound move.
constexpr duration minimum_limit = from_milliseconds(10);
// The least a search is given on a nearly empty clock: it still finishes
// its first iteration's first move in the usual positions.
constexpr duration emergency_limit = from_milliseconds(1);

// The clock values come from the GUI unchecked; the limit arithmetic is done
// in 128 bits and brought back into the duration range, so that no value a
// protocol accepts can overflow it.
using wide = __int128;

duration to_duration(wide v) {
    if (v > wide(duration_max)) return duration_max;
    if (v < wide(std::numeric_limits<duration>::min())) return std::numeric_limits<duration>::min();
    return duration(v);
}

// The margins of clock a move with others to come leaves in hand: one for
// its own late reply, the rest a cushion that a busy machine's late replies
// eat into before the flag falls.
constexpr int64_t reserve_margins = 4;

}  // namespace

think_budget clock_limits(duration planned, duration remaining, duration increment, int64_t moves_left,
                          duration margin) {
    // No clock (or one already gone): nothing to protect, the plan stands.
    if (remaining <= 0) return {planned / 2, planned};
    wide const ceiling = moves_left == 1 ? wide(remaining) - margin
                                         : std::min<wide>(wide(remaining) * 4 / 5,
                                                          wide(remaining) - reserve_margins * wide(margin));
    wide hard = std::min<wide>(planned, ceiling);
    if (hard < minimum_limit) {
        // Nothing above the reserve: a short search that gives the increment
        // room to rebuild the clock.
        wide low = remaining / 20;
        if (increment > 0) low = std::min<wide>(low, increment / 2);
        hard = std::clamp<wide>(low, emergency_limit, minimum_limit);
    }
    return {duration(hard / 2), duration(hard)};
}

int64_t moves_divisor(int32_t plies) {
    int64_t const d = (80 - int64_t(plies)) / 2;
    return d < 20 ? 20 : d;
}

duration planned_time(duration remaining, duration increment, duration bonus, int64_t moves_left) {
    if (moves_left < 1) moves_left = 1;
    wide limit = wide(bonus) + (wide(remaining) - bonus) / moves_left;
    if (increment > 0) limit += increment;
    return to_duration(limit);
}

duration planned_limit(duration remaining, duration increment, duration bonus, int64_t moves_left) {
    return std::max(minimum_limit, planned_time(remaining, increment, bonus, moves_left));
}

duration clamped_difference(duration a, duration b) { return to_duration(wide(a) - b); }

void report_elapsed(duration elapsed) {
    logger::write_line(std::cerr, "Elapsed: " + std::to_string(to_milliseconds(elapsed)) + " ms");
}

duration uci_time_limit(duration remaining, duration increment, duration bonus, int32_t plies) {
    return planned_limit(remaining, increment, bonus, moves_divisor(plies));
}

think_budget clock_budget(duration remaining, duration increment, duration bonus, int32_t plies,
                          int64_t moves_to_go, duration margin) {
    int64_t const moves_left = moves_to_go > 0 ? moves_to_go : moves_divisor(plies);
    return clock_limits(planned_limit(remaining, increment, bonus, moves_left), remaining, increment,
                        moves_left, margin);
}

think_budget fixed_budget(duration per_move, duration margin) {
    wide const held_back = std::clamp<wide>(margin, 0, std::max<wide>(per_move / 2, 0));
    duration const hard = to_duration(std::max<wide>(wide(per_move) - held_back, emergency_limit));
    return {hard, hard};
}

void after_move(duration limit, duration elapsed, duration& bonus, duration& time_remaining) {
    report_elapsed(elapsed);
    bonus = elapsed < limit ? to_duration((wide(limit) - elapsed) / 2) : 0;
    time_remaining = to_duration(wide(time_remaining) - elapsed);
}
