// How long and how deep the xboard front end searches.
#pragma once

#include "util/clock.h"
#include "util/time_control.h"
#include "xboard/xboard_clock.h"
#include "xboard/xboard_state.h"

// The think limit for a fixed time per move ("st"): fixed_budget with the
// Move Overhead.
duration fixed_move_time_limit(duration move_time, duration overhead);

// The time limits of the search for the engine's own move, counted from the
// start of its think. After "st" every move gets the same time: iterations
// start until it has passed and the last one is cut there. Otherwise the
// clock rule of xboard_budget decides. Both keep overhead (the Move
// Overhead) for the GUI and the pipe. May clear the clock's bonus.
think_budget own_move_budget(xboard_state& s, duration overhead);
