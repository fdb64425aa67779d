// The opening book: an SQLite database of positions and evaluated moves.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "board/move.h"
#include "board/position.h"
#include "util/random.h"
#include "util/thread.h"

struct sqlite3;

// One evaluated move of a book position, as read from a `book` row.
// folded_forecast / folded_depth equal forecast / searchdepth when the
// row leaves them NULL.
struct book_entry {
    move mv;  // the legal move the row names (complete)
    int16_t forecast = 0;
    int16_t searchdepth = 0;
    int16_t eval_version = 0;
    int16_t folded_forecast = 0;
    int16_t folded_depth = 0;
};

// Positions are keyed by the moves that lead to them from the starting
// position, two characters per move: the source and the target square,
// each written as the character of this alphabet at the square's index.
// It holds no quote, so keys are always safe inside an SQL string literal.
constexpr char square_alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789,.";

// Character of square sq (0..63).
char encode_square(int sq);
// Square of an alphabet character: a-z 0..25, A-Z 26..51, 0-9 52..61,
// ',' 62, anything else 63.
int decode_square(char c);
// Two-character code of a move: source then target ("mC" for e2e4).
std::string encode_move(move const& m);
// Key of the position reached by a move sequence from the starting
// position ("" is the starting position itself, "mC0K" after 1. e4 e5).
std::string encode_moves(std::vector<move> const& moves);

// The book file and its two connections, one for lookups and one for
// recording, each with its own mutex, so one handle may be shared by the
// command loop and other threads. When the file cannot be opened the handle
// has no connection: lookups return nothing and recording does nothing. A
// statement failure that is reported (the foreign-key pragma, the
// move-sequence lookup, the recording) prints a four-line report on
// standard error and closes the book, so the rest of the run behaves as
// without one.
//
// Another process may hold the file locked (a second engine recording, a
// tool writing). A lookup only saves a search, so it waits a few
// milliseconds at most and counts a locked book as holding no entries,
// silently; the recording waits for the lock for seconds, on its own
// connection, so a waiting recording never holds a lookup up (callers that
// answer a GUI record through a book_recorder, off their own thread).
class opening_book {
public:
    opening_book();
    ~opening_book();
    opening_book(opening_book const&) = delete;
    opening_book& operator=(opening_book const&) = delete;

    // Opens `path` read-write (never creates it); keeps no connection on failure.
    void open(std::string const& path);

    // True while a connection exists.
    bool is_open();

    // Entries of the position found by its hash (complemented when black
    // is to move); empty unless the book names every legal move. Sorted.
    std::vector<book_entry> lookup_by_hash(position const& p, color side);

    // Entries of the position found by the moves that lead to it from the
    // starting position; falls back to lookup_by_hash when there are none.
    std::vector<book_entry> lookup_by_moves(position const& p, color side, std::vector<move> const& history);

    // Inserts every position of the game (keyed by its moves, with the same
    // hash key lookup_by_hash asks for) that the book does not hold yet.
    void record_game_positions(std::vector<move> const& history);

    // Row callback of run_statements: sqlite3_exec's callback signature.
    using row_callback = int (*)(void* context, int columns, char** values, char** names);

    // Runs one or more SQL statements on the lookup connection; the caller
    // holds the book's mutex. With report_failures a failure prints the
    // report and closes the book; a locked file is never reported.
    bool run_statements(std::string const& sql, row_callback callback, void* context, bool report_failures);

    // Milliseconds a recording waits for a lock held by another connection.
    static constexpr int busy_timeout_ms = 5000;
    // Milliseconds a lookup waits for it before it counts as finding nothing.
    static constexpr int lookup_busy_timeout_ms = 20;

private:
    // Runs a lookup statement through the row reader; the lock is held.
    std::vector<book_entry> read_entries(std::string const& sql, position const& p, color side,
                                         bool report_failures);
    void close();

    mutex mutex_;  // guards db_
    sqlite3* db_ = nullptr;
    // The recording connection. Lock order: writer_mutex_ before mutex_.
    mutex writer_mutex_;
    sqlite3* writer_ = nullptr;
};

// The book file: book_file, or opening_book.db in the program's directory
// (empty, or ending in a slash) when book_file is empty.
std::string book_path(std::string const& book_file, std::string const& program_directory);

// Opens the file at path when the book is in use; always returns a handle,
// without connection when the book is not in use, or the file is missing or
// cannot be opened. A handle without connection neither reads nor writes
// any file.
std::unique_ptr<opening_book> open_book(std::string const& path, bool in_use);

// Orders entries by folded_forecast, then forecast, highest first.
void sort_entries(std::vector<book_entry>& entries);

// How many of the sorted entries choose_entry picks among: the first entry
// and at most two more whose folded forecast is at least -32 and within 25
// of the first's (0 for no entries).
int candidate_count(std::vector<book_entry> const& entries);

// Picks uniformly (by one draw of random, the engine's source) among the
// first entry and at most two more whose folded forecast is at least -32
// and within 25 of the first's. The entries are sorted; an empty list gives
// an empty move and draws nothing.
book_entry choose_entry(std::vector<book_entry> const& entries, random_source& random);

// The listing text: header lines, then one line per entry.
std::string format_listing(std::vector<book_entry> const& entries);
// Writes format_listing of the entries to standard error in one write.
void write_listing(std::vector<book_entry> const& entries);
