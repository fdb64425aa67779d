// The options of an xboard GUI that live in the settings: "option NAME=VALUE".
#pragma once

#include <string>
#include <vector>

// The "feature option=..." line of the Move Overhead, with its current value.
std::string move_overhead_feature();

// True when the text after "option" names the Move Overhead.
bool names_move_overhead(std::string const& args);

// Sets the Move Overhead from the text after "option" ("Move Overhead=100").
// Returns false, changing nothing, for a value that is not a whole number
// of milliseconds in the option's range.
bool set_move_overhead(std::string const& args);

// The "feature option=..." lines of the playing strength (Skill Level,
// UCI_LimitStrength, UCI_Elo), with their current values.
std::vector<std::string> strength_features();

// Sets a playing-strength option by name from its value text (a check takes
// 1 or 0 as xboard sends it, or true or false); false, changing nothing, for
// another name or an unreadable value.
bool set_strength_option(std::string const& name, std::string const& text);
