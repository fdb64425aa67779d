// The xboard front end's clock: the time control of "level", the planned time and the overheads.
#include "xboard/xboard_clock.h"

#include <iostream>
#include <string>

#include "util/logger.h"

int64_t xboard_moves_left(int64_t moves_per_control, int32_t ply) {
    if (moves_per_control <= 0) return 0;
    // The engine moves every other ply, so before ply n it has made
    // (n - 1) / 2 moves, whichever side it plays.
    int64_t const played = (std::max<int64_t>(ply, 1) - 1) / 2;
    return moves_per_control - played % moves_per_control;
}

namespace {

// The moves the xboard clock is planned over: those left in the control,
// or the game-length estimate when the whole game is one control.
int64_t xboard_divisor(xboard_clock const& clock, int32_t ply) {
    int64_t const moves_left = xboard_moves_left(clock.moves_per_control, ply);
    return moves_left > 0 ? moves_left : moves_divisor(ply);
}

}  // namespace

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
        clock.bonus = clamped_difference(limit, elapsed) / 2;
    } else {
        clock.bonus = 0;
        duration const over = clamped_difference(elapsed, limit);
        if (over > clock.internal_overhead) {
            logger::write_line(std::cerr, "Updating internal overhead from " +
                                              std::to_string(to_milliseconds(clock.internal_overhead)) +
                                              " ms to " + std::to_string(to_milliseconds(over)) + " ms ");
            clock.internal_overhead = over;
        }
    }
    clock.time_remaining = clamped_difference(clock.time_remaining, elapsed);
}

void xboard_after_book_move(duration elapsed, xboard_clock& clock) {
    report_elapsed(elapsed);
    clock.time_remaining = clamped_difference(clock.time_remaining, elapsed);
}

void level_overhead_sample(xboard_clock& clock, color side_to_move, duration base) {
    if (clock.think_side != side_to_move || clock.thinks_since_level == 0) return;
    // (A difference beyond the duration range is held at its end, far
    // outside the accepted band.)
    duration const diff = clamped_difference(clock.time_remaining, base);
    duration const band = clock.thinks_since_level * from_milliseconds(2000);
    if (diff >= band || diff <= -band) return;
    // Accepted discrepancies are below 2 s per think, so the sum stays small.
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
