// Training data of the tuning mode: test positions paired with reference evaluations.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "board/position.h"
#include "board/types.h"

// The reference evaluations of the test positions, line by line.
constexpr char const* reference_data_file = "test/data.txt";

// One test position with the mean of its reference evaluations, in
// centipawns from the side to move's view.
struct training_record {
    position pos;
    color side;
    int16_t target;
    std::string fen;
};

// Reads the white-space separated numbers of a data line (pawns). Each
// becomes 100 * v truncated toward zero (held to the 16-bit range); target
// is their 16-bit sum divided by their count, truncated toward zero.
// Returns false when the line holds no number.
bool parse_reference_line(std::string const& line, int16_t& target);

// Reads the two files in parallel, line by line, into records. A line pair
// whose data line holds no number is skipped. A data file with fewer lines
// than the position file, or a FEN that cannot be read on a line with data,
// stops loading: returns false with error "<file>: line <n>: <reason>".
// A missing file reads as an empty one.
bool load_training_data(std::string const& positions_file, std::string const& data_file,
                        std::vector<training_record>& records, std::string& error);
