// Writing moves in long and coordinate form.
#pragma once

#include <string>

#include "board/move.h"

// Fixed-width long form, always eight characters (" e2-e4  ", "   O-O  ").
std::string move_to_string(move const& m);
// Coordinate form (e2e4, e7e8q, e1g1).
std::string move_to_coordinates(move const& m);
