// Checking a book file the way the engine reads it.
#pragma once

#include <string>
#include <vector>

// What a check over a book file found.
struct book_check_result {
    int positions = 0;   // positions with book rows
    int complete = 0;    // of those, the ones the engine's lookup accepts
    int wrong_keys = 0;  // positions whose hash column is not the key of their moves' position
    int bad_keys = 0;    // positions whose move text is not a legal line from the start
    int deepest_ply = 0;
    std::vector<std::string> problems;  // a line per fault found (the first few)
};

// Replays every position of the file that has book rows from its move key,
// compares the stored hash with the key the lookup asks for, and looks the
// position up as the engine does. False with a message when the file cannot
// be read.
bool check_book(std::string const& path, book_check_result& result, std::string& error);
