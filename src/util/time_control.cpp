// Time control: how long the engine may think and how unused time carries over.
#include "util/time_control.h"

#include <algorithm>
#include <iostream>
#include <limits>
#include <string>

#include "util/logger.h"

namespace {

constexpr duration minimum_limit = from_milliseconds(10);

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

}  // namespace

int64_t moves_divisor(int32_t plies) {
    int64_t const d = (80 - int64_t(plies)) / 2;
    return d < 20 ? 20 : d;
}

duration uci_time_limit(duration remaining, duration increment, duration bonus, int32_t plies) {
    wide limit = wide(bonus) + (wide(remaining) - bonus) / moves_divisor(plies);
    if (increment != 0 && increment + limit < remaining) limit += increment;
    return limit < minimum_limit ? minimum_limit : to_duration(limit);
}

void after_move(duration limit, duration elapsed, duration& bonus, duration& time_remaining) {
    report_elapsed(elapsed);
    bonus = elapsed < limit ? to_duration((wide(limit) - elapsed) / 2) : 0;
    time_remaining = to_duration(wide(time_remaining) - elapsed);
}

duration xboard_time_limit(xboard_clock& clock, int32_t ply) {
    duration const remaining = clock.time_remaining;
    if (remaining < clock.bonus) clock.bonus = 0;
    int64_t d;
    if (clock.moves_per_control == 0) {
        d = moves_divisor(ply);
    } else {
        uint64_t const period = 2 * static_cast<uint64_t>(clock.moves_per_control);
        // A period of 0 (the control -2^63) is nonsense; it must not divide by zero.
        d = period == 0 ? 1 : static_cast<int64_t>(period - static_cast<uint64_t>(int64_t(ply)) % period);
    }
    wide limit = wide(clock.bonus) + (wide(remaining) - clock.bonus) / d;
    wide const overhead = wide(clock.internal_overhead) + clock.communication_overhead;
    if (clock.increment != 0 && clock.increment + limit < remaining) limit += clock.increment;
    limit = limit > overhead ? limit - overhead : 0;
    return limit < minimum_limit ? minimum_limit : to_duration(limit);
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

duration clock_safe_limit(duration limit, duration remaining) {
    if (remaining <= 0) return limit;
    return std::min(limit, std::max(remaining / 4, from_milliseconds(1)));
}
