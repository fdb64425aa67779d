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

// Writes the "Elapsed: N ms" line on the diagnostic stream.
void report_elapsed(duration elapsed) {
    logger::write_line(std::cerr, "Elapsed: " + std::to_string(to_milliseconds(elapsed)) + " ms");
}

// The margins of clock a move with others to come leaves in hand: one for
// its own late reply, the rest a cushion that a busy machine's late replies
// eat into before the flag falls.
constexpr int64_t reserve_margins = 4;

// The search limits for planned time `planned` on a clock of `remaining`
// with `moves_left` moves to play before it is refilled (see clock_budget).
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

}  // namespace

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

// The UCI planned time over moves_left moves, at least the floor.
static duration planned_limit(duration remaining, duration increment, duration bonus, int64_t moves_left) {
    return std::max(minimum_limit, planned_time(remaining, increment, bonus, moves_left));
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

int64_t xboard_moves_left(int64_t moves_per_control, int32_t ply) {
    if (moves_per_control <= 0) return 0;
    // The engine moves every other ply, so before ply n it has made
    // (n - 1) / 2 moves, whichever side it plays.
    int64_t const played = (std::max<int64_t>(ply, 1) - 1) / 2;
    return moves_per_control - played % moves_per_control;
}

// The moves the xboard clock is planned over: those left in the control,
// or the game-length estimate when the whole game is one control.
static int64_t xboard_divisor(xboard_clock const& clock, int32_t ply) {
    int64_t const moves_left = xboard_moves_left(clock.moves_per_control, ply);
    return moves_left > 0 ? moves_left : moves_divisor(ply);
}

duration xboard_time_limit(xboard_clock& clock, int32_t ply) {
    if (clock.time_remaining < clock.bonus) clock.bonus = 0;
    return planned_limit(clock.time_remaining, clock.increment, clock.bonus, xboard_divisor(clock, ply));
}

think_budget xboard_budget(xboard_clock& clock, int32_t ply, duration margin) {
    duration const planned = xboard_time_limit(clock, ply);
    return clock_limits(planned, clock.time_remaining, clock.increment, xboard_divisor(clock, ply), margin);
}

void note_think_start(xboard_clock& clock, color side_to_move, timestamp read_time) {
    ++clock.thinks_since_level;
    clock.think_side = side_to_move;
    clock.think_start = read_time;
}

void xboard_after_move(duration limit, duration elapsed, xboard_clock& clock) {
    report_elapsed(elapsed);
    if (elapsed < limit) {
        clock.bonus = to_duration((wide(limit) - elapsed) / 2);
    } else {
        clock.bonus = 0;
        duration const over = to_duration(wide(elapsed) - limit);
        if (over > clock.internal_overhead) {
            logger::write_line(std::cerr, "Updating internal overhead from " +
                                              std::to_string(to_milliseconds(clock.internal_overhead)) +
                                              " ms to " + std::to_string(to_milliseconds(over)) + " ms ");
            clock.internal_overhead = over;
        }
    }
    clock.time_remaining = to_duration(wide(clock.time_remaining) - elapsed);
}

void xboard_after_book_move(duration elapsed, xboard_clock& clock) {
    report_elapsed(elapsed);
    clock.time_remaining = to_duration(wide(clock.time_remaining) - elapsed);
}

void level_overhead_sample(xboard_clock& clock, color side_to_move, duration base) {
    if (clock.think_side != side_to_move || clock.thinks_since_level == 0) return;
    wide const wide_diff = wide(clock.time_remaining) - base;
    wide const magnitude = wide_diff < 0 ? -wide_diff : wide_diff;
    if (magnitude >= wide(clock.thinks_since_level) * from_milliseconds(2000)) return;
    // Accepted discrepancies are below 2 s per think, so the sum stays small.
    duration const diff = duration(wide_diff);
    clock.overhead_sum += diff;
    clock.overhead_samples += clock.thinks_since_level;
    duration const estimate = clock.overhead_sum >= 0 ? clock.overhead_sum / clock.overhead_samples : 0;
    logger::write_line(std::cerr, "Updating communication overhead from " +
                                      std::to_string(to_milliseconds(clock.communication_overhead)) +
                                      " ms to " + std::to_string(to_milliseconds(estimate)) + " ms ");
    clock.communication_overhead = estimate;
}

void apply_level(xboard_clock& clock, color side_to_move, duration base, int64_t moves_per_control,
                 duration increment) {
    level_overhead_sample(clock, side_to_move, base);
    clock.thinks_since_level = 0;
    clock.time_remaining = base;
    clock.moves_per_control = moves_per_control;
    clock.increment = increment;
}
