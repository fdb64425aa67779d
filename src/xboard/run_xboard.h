// Entry of the xboard front end.
#pragma once

#include <string>

// Runs the xboard command loop until "quit" or end of input, executing
// first_line (when not empty) as the first command.
void run_xboard(std::string const& first_line);
