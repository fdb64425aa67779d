// Reading and writing positions as FEN text (the first four fields).
#pragma once

#include <string>

#include "board/position.h"

// Reads FEN text. On failure returns false and, when error is given, stores
// the reason; the position must not be used then.
bool parse_fen(std::string const& text, position& out, color& side_to_move, std::string* error = nullptr);
// Board, side, castling and en-passant fields separated by single blanks.
std::string position_to_fen(position const& p, color side_to_move);
