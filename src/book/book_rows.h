// Reading `book` rows into entries of one position (the lookups' row callback).
#pragma once

#include <vector>

#include "book/opening_book.h"

// State of one lookup statement. The legal moves are generated on the
// first row, so a position without rows costs no move generation.
struct book_row_reader {
    book_row_reader(position const& p, color to_move) : pos(p), side(to_move) {}

    std::vector<book_entry> entries;
    position pos;
    color side;
    std::vector<move_info> legal;  // max_legal_moves long once generated
    int legal_count = -1;          // -1 until generated
    int rows = 0;
};

// sqlite3_exec row callback over the columns move, forecast, searchdepth,
// eval_version, folded_forecast, folded_depth. Returns non-zero (aborting
// the statement) for a row that names no legal move, carries a value out
// of range or a NULL where none is allowed, or exceeds the legal move count.
int read_book_row(void* reader, int columns, char** values, char** names);
