// The xboard front end's clock: the time control of "level", the planned time and the overheads.
#pragma once

#include <cstdint>

#include "board/types.h"
#include "util/clock.h"
#include "util/time_control.h"

// The xboard front end's clock state. The overheads and their accumulators
// survive "new"; reset_for_new_game() restores the per-game fields. The two
// overheads are measurements the front end reports; the margin its limits
// keep is the Move Overhead, as over UCI.
struct xboard_clock {
    duration time_remaining = 0;
    duration bonus = 0;             // half of the time the previous move left unused
    int64_t moves_per_control = 0;  // 0 = the whole game is one time control
    duration increment = 0;
    duration internal_overhead = from_milliseconds(100);      // largest over-run seen
    duration communication_overhead = from_milliseconds(50);  // mean clock discrepancy per move
    timestamp think_start = 0;  // read time of the line that made the engine think
    color think_side = white;   // side to move when the engine last started to think
    int32_t thinks_since_level = 0;
    duration overhead_sum = 0;     // accepted clock discrepancies
    int64_t overhead_samples = 0;  // engine moves those discrepancies cover

    // "new" / "setboard": time_remaining = default_clock, bonus = 0.
    void reset_for_new_game(duration default_clock) {
        time_remaining = default_clock;
        bonus = 0;
    }
};

// The moves the side to move has left in the xboard time control at ply
// counter ply (1 for the first move of a game or a set-up position, +1 per
// half-move), counting this one; 0 when the whole game is one control.
int64_t xboard_moves_left(int64_t moves_per_control, int32_t ply);

// The xboard planned time for the engine's own move at ply counter `ply`:
// planned_time over the moves left in the control (the moves divisor when
// there is none), at least 10 ms, as over UCI. Clears the bonus when it
// exceeds the remaining time.
duration xboard_time_limit(xboard_clock& clock, int32_t ply);

// The xboard search limits: the rule of clock_budget on the xboard clock,
// with xboard_time_limit as P and margin (the Move Overhead) in the reserve.
think_budget xboard_budget(xboard_clock& clock, int32_t ply, duration margin);

// Records that the engine starts to think on its own move (book moves too):
// counts the think and stores the side and the command's read time.
void note_think_start(xboard_clock& clock, color side_to_move, timestamp read_time);

// Bookkeeping after a searched xboard move, elapsed = now - think_start:
// prints "Elapsed: N ms", updates bonus, raises the internal overhead on an
// over-run larger than it (with its "Updating internal overhead" line) and
// deducts elapsed from time_remaining.
void xboard_after_move(duration limit, duration elapsed, xboard_clock& clock);

// Bookkeeping after a book move played without search: prints
// "Elapsed: N ms" and deducts elapsed; bonus and overheads stay.
void xboard_after_book_move(duration elapsed, xboard_clock& clock);

// The "level" command's communication-overhead sample against the new base
// time `base`: when the engine thought since the last level with the same
// side to move, a discrepancy below 2 s per think joins the average (with
// its "Updating communication overhead" line). Changes nothing else.
void level_overhead_sample(xboard_clock& clock, color side_to_move, duration base);

// The whole "level" command: the overhead sample, then thinks_since_level =
// 0, time_remaining = base, moves_per_control and increment installed.
void apply_level(xboard_clock& clock, color side_to_move, duration base, int64_t moves_per_control,
                 duration increment);
