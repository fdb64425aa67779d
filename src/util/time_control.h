// Time control: how long the engine may think and how unused time carries over.
#pragma once

#include <cstdint>

#include "util/clock.h"

// Games are planned as lasting until ply 80: (80 - plies) / 2 moves remain,
// but never fewer than 20.
int64_t moves_divisor(int32_t plies);

// The margin a front end keeps for the GUI and the pipe (the Move Overhead
// option of both protocols), in milliseconds: its default and its range.
constexpr int64_t default_move_overhead_ms = 50;
constexpr int64_t largest_move_overhead_ms = 10000;

// The planned time of one move: bonus + (remaining - bonus) / moves_left,
// plus the increment, which comes back after the move; a clock at or below
// the increment still plans about the increment (clock_budget's ceiling
// keeps the clock safe). No floor.
duration planned_time(duration remaining, duration increment, duration bonus, int64_t moves_left);

// The UCI planned time for one move: planned_time over the moves divisor
// of plies, at least 10 ms. remaining and increment are those of the side
// to move.
duration uci_time_limit(duration remaining, duration increment, duration bonus, int32_t plies);

// The two limits of one move's search, both counted from its start.
struct think_budget {
    duration soft;  // no new iteration starts once this has passed
    duration hard;  // the running iteration is aborted once this has passed
};

// Time management for a move on a running clock, for both front ends.
//
// The planned time P follows the rule above: an even share of the clock
// over the moves left (moves_to_go when the GUI tells it, the moves divisor
// otherwise), plus the increment, which comes back after the move. That is
// sound while P is small against the clock, so it is kept as it is there:
// the margin is not taken from it, only from the ceiling below.
//
// The hard limit is P held under a ceiling that cannot lose on time. The
// safety margin is the time a move may cost beyond its hard limit (stopping
// the workers, the reply, the pipe, the GUI, a busy machine). The last move
// before a control (moves_to_go 1) may use all of the clock but the margin.
// Otherwise the ceiling leaves a reserve of four margins on the clock, and
// a fifth of it when that is more: the next move's late reply is then
// paid from the reserve rather than from a flag, and an increment that
// covers the plan (P is above it) cannot spend a large clock in one move.
// When the ceiling leaves less than the usual 10 ms floor, the move gets a
// twentieth of the clock or half the increment, whichever is less, between
// 1 ms and 10 ms: the increment then rebuilds the reserve, and on a clock
// without one a series of such moves still leaves time.
//
// On a clock that the plan drains (P is more than the increment), the
// clock thus settles where the ceiling equals the increment, about four
// margins above zero: from there the engine plays on its increment, with
// the reserve in hand for the replies a loaded machine delays.
//
// The soft limit is half the hard one: an iteration takes about as long as
// all those before it, so one started later would be cut off unfinished.
//
// A clock of 0 or less (the GUI gave none, or it has already run out)
// leaves the 10 ms floor. moves_to_go 0 means unknown. margin is the Move
// Overhead.
think_budget clock_budget(duration remaining, duration increment, duration bonus, int32_t plies,
                          int64_t moves_to_go, duration margin);

// The planned time over moves_left moves: planned_time, at least the 10 ms
// floor.
duration planned_limit(duration remaining, duration increment, duration bonus, int64_t moves_left);

// The limits of clock_budget for a planned time P already worked out, on a
// clock of `remaining` with `moves_left` moves to play before it is refilled.
think_budget clock_limits(duration planned, duration remaining, duration increment, int64_t moves_left,
                          duration margin);

// a - b held in the duration range: the clock values come from the GUI
// unchecked.
duration clamped_difference(duration a, duration b);

// Writes the "Elapsed: N ms" line on the diagnostic stream.
void report_elapsed(duration elapsed);

// A fixed time per move (UCI movetime, xboard st): the whole time less the
// margin, where the margin held back is at most half of the time (st 0.1
// with the default margin thinks 50 ms), at least 1 ms. Iterations start
// until the hard limit: there is no later move to save time for.
think_budget fixed_budget(duration per_move, duration margin);

// Bookkeeping after a searched move (both protocols' plain part): prints
// "Elapsed: N ms" on std::cerr, sets bonus to half the unused time (0 on an
// over-run) and deducts elapsed from time_remaining.
void after_move(duration limit, duration elapsed, duration& bonus, duration& time_remaining);
