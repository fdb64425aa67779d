// Time control: how long the engine may think and how unused time carries over.
#pragma once

#include <cstdint>

#include "board/types.h"
#include "util/clock.h"

// Games are planned as lasting until ply 80: (80 - plies) / 2 moves remain,
// but never fewer than 20.
int64_t moves_divisor(int32_t plies);

// The UCI think limit for one move: bonus + (remaining - bonus) / divisor,
// plus the increment while that stays below remaining, at least 10 ms.
// remaining and increment are those of the side to move.
duration uci_time_limit(duration remaining, duration increment, duration bonus, int32_t plies);

// On a nearly empty clock the 10 ms floor of the think limits, plus the
// time a move costs outside the search, exceeds a small increment, so every
// move would lose time until the flag falls. Caps the limit at a quarter of
// a running clock (at least 1 ms); a clock of 0 or less (none given) leaves
// it alone.
duration clock_safe_limit(duration limit, duration remaining);

// Bookkeeping after a searched move (both protocols' plain part): prints
// "Elapsed: N ms" on std::cerr, sets bonus to half the unused time (0 on an
// over-run) and deducts elapsed from time_remaining.
void after_move(duration limit, duration elapsed, duration& bonus, duration& time_remaining);

// The xboard front end's clock state. The overheads and their accumulators
// survive "new"; reset_for_new_game() restores the per-game fields.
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

// The xboard think limit for the engine's own move at ply counter `ply`;
// clears the bonus when it exceeds the remaining time. The two overheads
// are subtracted; the result is at least 10 ms.
duration xboard_time_limit(xboard_clock& clock, int32_t ply);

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
