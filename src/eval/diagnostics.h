// Evaluation diagnostics: the term-by-term breakdown, the colour-symmetry and lazy-evaluation tests.
#pragma once

#include <string>

#include "board/position.h"
#include "board/types.h"

class pawn_hash_table;

// The test position file, one FEN per line, relative to the working directory.
constexpr char const* test_positions_file = "test/testpositions.txt";

// The breakdown table of one evaluation, every line ending in a line break.
// The pawn structure comes from pawns when given, else it is computed.
std::string explain_eval(position const& p, color side_to_move, pawn_hash_table* pawns = nullptr);

// The colour-flipped FEN: ranks in reverse order, the other side to move,
// the case of every piece and castling letter swapped.
std::string flip_fen(std::string const& fen);

// True if every position of the file and its colour-flipped copy have
// mirrored material and base evaluation and the same evaluation; on the first
// failure prints its report on standard error and returns false. A missing
// file passes. The evaluations read pawns when given (see explain_eval).
bool check_eval_symmetry(std::string const& file_name = test_positions_file,
                         pawn_hash_table* pawns = nullptr);

// True if the full evaluation of every position of the file stays within 980
// of the blended base evaluation; prints the largest difference on standard
// output when all pass, a report on standard error at the first failure.
// The evaluations read pawns when given (see explain_eval).
bool check_lazy_eval(std::string const& file_name = test_positions_file, pawn_hash_table* pawns = nullptr);
