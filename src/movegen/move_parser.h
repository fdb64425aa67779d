// Reading moves from text (SAN, long, coordinate, castling) against the legal moves.
#pragma once

#include <string>

#include "board/position.h"

// Reads SAN, long, coordinate or castling text against the legal moves.
// With print_errors the xboard-style error reply goes to standard output and
// the details to standard error.
bool parse_move(position const& p, color side, std::string const& text, move& out, bool print_errors);
// True when the move equals one of the colour's legal moves field by field.
bool is_valid_move(position const& p, move const& m, color side);
