// The book connection: opening, running statements, lookups and recording.
#include "book/opening_book.h"

#include <sqlite3.h>

#include <cassert>
#include <cstring>
#include <iostream>

#include "board/notation.h"
#include "board/zobrist.h"
#include "book/book_rows.h"
#include "movegen/move_parser.h"
#include "util/logger.h"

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

// A file locked by another connection: the statement did not run.
bool is_locked(int code) { return code == SQLITE_BUSY || code == SQLITE_LOCKED; }

enum class run_result { done, failed, reported };

// Runs one or more statements on a connection. A failure is reported only
// when asked and when it is not a locked file.
run_result run_on(sqlite3* db, std::string const& sql, opening_book::row_callback callback, void* context,
                  bool report_failures) {
    char* message = nullptr;
    int const code = sqlite3_exec(db, sql.c_str(), callback, context, &message);
    run_result result = run_result::done;
    if (code != SQLITE_OK && code != SQLITE_DONE) {
        result = report_failures && !is_locked(code) ? run_result::reported : run_result::failed;
        if (result == run_result::reported) report_failure(code, message, sql);
    }
    sqlite3_free(message);
    return result;
}

// Opens the file read-write (never creating it) with the given busy wait
// and foreign keys enforced; null when it cannot be opened.
sqlite3* connect(std::string const& path, int busy_timeout_ms) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, busy_timeout_ms);
    if (run_on(db, "PRAGMA foreign_keys = ON", nullptr, nullptr, true) == run_result::reported) {
        sqlite3_close(db);
        return nullptr;
    }
    return db;
}

void disconnect(sqlite3*& db) {
    if (db != nullptr) sqlite3_close(db);
    db = nullptr;
}

}  // namespace

opening_book::opening_book() = default;

opening_book::~opening_book() {
    disconnect(writer_);
    close();
}

void opening_book::close() { disconnect(db_); }

void opening_book::open(std::string const& path) {
    scoped_lock writer_lock(writer_mutex_);
    scoped_lock lock(mutex_);
    disconnect(writer_);
    close();
    db_ = connect(path, lookup_busy_timeout_ms);
    if (db_ != nullptr) writer_ = connect(path, busy_timeout_ms);
}

bool opening_book::is_open() {
    scoped_lock lock(mutex_);
    return db_ != nullptr;
}

bool opening_book::run_statements(std::string const& sql, row_callback callback, void* context,
                                  bool report_failures) {
    if (db_ == nullptr) return false;
    run_result const result = run_on(db_, sql, callback, context, report_failures);
    // The book is left for the rest of the run rather than ending it.
    if (result == run_result::reported) close();
    return result == run_result::done;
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
    scoped_lock writer_lock(writer_mutex_);
    if (writer_ == nullptr) return;
    // A book closed by a failed lookup takes no more positions either.
    if (!is_open()) {
        disconnect(writer_);
        return;
    }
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
    run_result const result = run_on(writer_, sql, nullptr, nullptr, true);
    if (result == run_result::reported) {
        // Closing also rolls back the transaction the failure left open.
        disconnect(writer_);
        scoped_lock lock(mutex_);
        close();
    } else if (result == run_result::failed) {
        // Still locked out after the wait: these positions are dropped, and
        // the open transaction must not keep its locks on the file.
        if (!sqlite3_get_autocommit(writer_)) run_on(writer_, "ROLLBACK", nullptr, nullptr, false);
        logger::write_line(std::cerr,
                           "Book locked by another process: the game's positions were not recorded");
    }
}

std::string book_path(std::string const& book_file, std::string const& program_directory) {
    return book_file.empty() ? program_directory + "opening_book.db" : book_file;
}

std::unique_ptr<opening_book> open_book(std::string const& path, bool in_use) {
    auto book = std::make_unique<opening_book>();
    if (in_use) book->open(path);
    return book;
}
