// The built-in self-test sequence.
#pragma once

#include <string>

// Runs every self-test; aborts the process on the first failure.
void run_self_test();

// Generates the legal moves of the FEN's side to move and compares their
// sorted long forms (blanks removed, joined by single blanks) with expected;
// prints the mismatch report on standard error and returns false when they
// differ or the FEN cannot be read.
bool check_move_list(std::string const& fen, std::string const& expected);
