// How long and how deep the xboard front end searches.
#pragma once

#include "search/calc_manager.h"
#include "util/clock.h"
#include "util/time_control.h"
#include "xboard/xboard_state.h"

// The think limit for a fixed time per move ("st"): fixed_budget with the
// Move Overhead.
duration fixed_move_time_limit(duration move_time);

// Sets the limits of the search for the engine's own move and returns its
// time limit. After "st" every move gets the same time: iterations start
// until it has passed and the last one is cut there. Otherwise the clock
// rule of xboard_budget decides. The depth of
// "sd" applies in both cases. May clear the clock's bonus.
duration set_own_move_limits(xboard_state& s, search_limits& limits);
