// Reading games from PGN text: tag pairs, movetext, comments and variations.
#pragma once

#include <istream>
#include <string>
#include <vector>

#include "board/move.h"

// The main line of one game, from the standard starting position.
struct pgn_game {
    std::vector<move> moves;
};

// Reads every game of a PGN text. Tag pairs, comments ({...} and ;...),
// variations ((...)), numeric annotations ($n), move numbers, check and
// annotation marks are passed over; each move is read against the legal
// moves of the game's position. Games set up from their own FEN are left
// out. Returns false with a message naming the game and the text for
// movetext that is not a legal move, an unclosed comment or variation, or a
// stray closing bracket.
bool read_pgn(std::istream& in, std::vector<pgn_game>& games, std::string& error);
