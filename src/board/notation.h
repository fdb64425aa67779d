// Reading moves from text and writing them in long and coordinate form.
#pragma once

#include <string>

#include "board/position.h"

// Reads SAN, long, coordinate or castling text against the legal moves.
// With print_errors the xboard-style error reply goes to standard output and
// the details to standard error.
bool parse_move(position const& p, color side, std::string const& text, move& out, bool print_errors);
// True when the move equals one of the colour's legal moves field by field.
bool is_valid_move(position const& p, move const& m, color side);
// Fixed-width long form, always eight characters (" e2-e4  ", "   O-O  ").
std::string move_to_string(move const& m);
// Coordinate form (e2e4, e7e8q, e1g1).
std::string move_to_coordinates(move const& m);
