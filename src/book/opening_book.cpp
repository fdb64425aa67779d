// The book connection: opening, running statements, lookups and recording.
#include "book/opening_book.h"

#include <sqlite3.h>

#include <cassert>
#include <cstring>
#include <iostream>

#include "board/notation.h"
#include "board/zobrist.h"
#include "book/book_rows.h"
#include "shell/settings.h"

namespace {

constexpr char select_entries[] =
    "SELECT move, forecast, searchdepth, eval_version, folded_forecast, folded_depth FROM book WHERE "
    "position = "
    "(SELECT id FROM position WHERE ";
constexpr char order_entries[] = " ORDER BY forecast DESC,searchdepth DESC";

// True when every character of a position key is in the square alphabet,
// which holds no quote: the key cannot end the SQL string it is put in.
bool is_key_text(std::string const& key) {
    for (char c : key)
        if (c == '\0' || std::strchr(square_alphabet, c) == nullptr) return false;
    return true;
}

// The key a position is stored under: its hash, complemented when black is to move.
int64_t book_hash(position const& p, color side) {
    uint64_t hash = get_zobrist_hash(p);
    return int64_t(side == black ? ~hash : hash);
}

void report_failure(int code, char const* message, std::string const& sql) {
    std::string text = "Database failure\nError code: " + std::to_string(code) + "\n";
    if (message != nullptr) text += std::string("Error string: ") + message + "\n";
    text += "Failed query: " + sql + "\n";
    std::cerr.write(text.data(), std::streamsize(text.size()));
    std::cerr.flush();
}

}  // namespace

opening_book::opening_book() = default;

opening_book::~opening_book() { close(); }

void opening_book::close() {
    if (db_ != nullptr) sqlite3_close(db_);
    db_ = nullptr;
}

void opening_book::open(std::string const& path) {
    scoped_lock lock(mutex_);
    close();
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return;
    }
    db_ = db;
    sqlite3_busy_timeout(db_, busy_timeout_ms);
    run_statements("PRAGMA foreign_keys = ON", nullptr, nullptr, true);
}

bool opening_book::is_open() {
    scoped_lock lock(mutex_);
    return db_ != nullptr;
}

bool opening_book::run_statements(std::string const& sql, row_callback callback, void* context,
                                  bool report_failures) {
    if (db_ == nullptr) return false;
    char* message = nullptr;
    int const code = sqlite3_exec(db_, sql.c_str(), callback, context, &message);
    if (code == SQLITE_OK || code == SQLITE_DONE) {
        sqlite3_free(message);
        return true;
    }
    if (report_failures) {
        report_failure(code, message, sql);
        // The book is left for the rest of the run rather than ending it.
        close();
    }
    sqlite3_free(message);
    return false;
}

std::vector<book_entry> opening_book::read_entries(std::string const& sql, position const& p, color side,
                                                   bool report_failures) {
    book_row_reader reader(p, side);
    if (!run_statements(sql, read_book_row, &reader, report_failures)) return {};
    // A position counts only when the book names every legal move.
    if (!reader.entries.empty() && reader.rows != reader.legal_count) return {};
    sort_entries(reader.entries);
    return std::move(reader.entries);
}

std::vector<book_entry> opening_book::lookup_by_hash(position const& p, color side) {
    scoped_lock lock(mutex_);
    if (db_ == nullptr) return {};
    std::string const sql =
        select_entries + ("hash=" + std::to_string(book_hash(p, side))) + " LIMIT 1)" + order_entries;
    return read_entries(sql, p, side, false);
}

std::vector<book_entry> opening_book::lookup_by_moves(position const& p, color side,
                                                      std::vector<move> const& history) {
    scoped_lock lock(mutex_);
    if (db_ == nullptr) return {};
    std::string const key = encode_moves(history);
    assert(is_key_text(key));
    std::vector<book_entry> entries;
    if (is_key_text(key)) {
        std::string const sql = select_entries + ("pos ='" + key + "')") + order_entries;
        entries = read_entries(sql, p, side, true);
    }
    lock.unlock();
    if (entries.empty()) return lookup_by_hash(p, side);
    return entries;
}

void opening_book::record_game_positions(std::vector<move> const& history) {
    scoped_lock lock(mutex_);
    if (db_ == nullptr) return;
    std::string sql = "BEGIN TRANSACTION;";
    std::string key;
    position p;
    init_board(p);
    color side = white;
    for (move const& m : history) {
        // The history is the engine's own game; stop at anything that is not a legal move.
        if (!is_valid_move(p, m, side)) break;
        apply_move(p, m, side);
        side = opponent(side);
        key += encode_move(m);
        assert(is_key_text(key));
        if (!is_key_text(key)) break;
        sql += "INSERT OR IGNORE INTO position (pos, hash) VALUES ('" + key + "', " +
               std::to_string(book_hash(p, side)) + ");";
    }
    sql += "COMMIT TRANSACTION;";
    run_statements(sql, nullptr, nullptr, true);
}

std::unique_ptr<opening_book> open_book() {
    auto book = std::make_unique<opening_book>();
    book->open(settings.program_directory + "opening_book.db");
    return book;
}
