// The Move Overhead option of an xboard GUI: "option Move Overhead=N".
#pragma once

#include <string>

// The "feature option=..." line of the Move Overhead, with its current value.
std::string move_overhead_feature();

// True when the text after "option" names the Move Overhead.
bool names_move_overhead(std::string const& args);

// Sets the Move Overhead from the text after "option" ("Move Overhead=100").
// Returns false, changing nothing, for a value that is not a whole number
// of milliseconds in the option's range.
bool set_move_overhead(std::string const& args);
