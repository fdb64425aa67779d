// Labelled quiet positions for the tuner: taken from PGN games, written and read as text.
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "board/position.h"
#include "board/types.h"
#include "tune/texel.h"

// Why a position is left out of the data set (quiet: it is kept).
enum class position_verdict {
    quiet,
    in_check,
    no_legal_move,
    winning_capture,
    promotion,
    insufficient_material
};

// A position is quiet when its side to move is not in check, has a legal
// move, no promotion, and no capture that the static exchange evaluation
// scores as winning material, and there is material enough to win.
position_verdict classify_position(position const& p, color side);

struct extraction_counts {
    uint64_t games = 0;    // games read with a result
    uint64_t skipped = 0;  // games left out: no result, or lost on time, by a crash or an illegal move
    uint64_t positions = 0;
    uint64_t kept = 0;
};

// Reads the games of a PGN text and writes one line per quiet position after
// the first skip_plies plies of each game: the position's FEN (four fields)
// and the game's result from white's view (1, 0.5 or 0). Games that did not
// end over the board are skipped. False with a message for unreadable movetext.
bool extract_quiet_positions(std::istream& pgn, int skip_plies, std::ostream& out, extraction_counts& counts,
                             std::string& error);

// Reads lines written by extract_quiet_positions; false with the line number
// of the first line that does not read.
bool read_samples(std::istream& in, std::vector<texel_sample>& samples, std::string& error);
