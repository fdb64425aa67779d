// The engine options an xboard GUI may set with "option NAME=VALUE".
#pragma once

#include <string>

// The "feature option=..." lines of the options, with their current values.
std::string option_features();

// Sets one option from the text after "option" ("Move Overhead=100").
// Returns false, changing nothing, for an unknown name or a value that is
// not a whole number in the option's range.
bool set_option(std::string const& args);
