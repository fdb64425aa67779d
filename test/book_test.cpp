// Tests of the opening book: keys, row reading, lookups, choice, listing,
// position recording and what happens when the database fails.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "board/fen.h"
#include "board/position.h"
#include "board/zobrist.h"
#include "book/book_recorder.h"
#include "book/opening_book.h"
#include "engine_process.h"
#include "movegen/legal_moves.h"
#include "scratch_directory.h"
#include "test_setup.h"
#include "util/random.h"

namespace {

std::string const select_prefix =
    "SELECT move, forecast, searchdepth, eval_version, folded_forecast, folded_depth FROM book WHERE "
    "position = "
    "(SELECT id FROM position WHERE ";
std::string const select_suffix = " ORDER BY forecast DESC,searchdepth DESC";

int64_t hash_key(position const& p, color side) {
    uint64_t h = get_zobrist_hash(p);
    return int64_t(side == black ? ~h : h);
}

position start_position() {
    position p;
    init_board(p);
    return p;
}

// One `book` row as SQL values; "NULL" stands for SQL NULL.
struct row {
    std::string move, forecast, searchdepth, eval_version, folded_forecast, folded_depth;
};

// A temporary program directory holding a book made from book/schema.sql,
// and a connection of the test's own to fill and inspect it.
class Book : public ::testing::Test {
protected:
    static void SetUpTestSuite() { init_engine_tables(); }

    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        path_ = book_path("", dir_.path() + "/");
    }

    void TearDown() override {
        if (db_ != nullptr) sqlite3_close(db_);
    }

    void create_book() {
        ASSERT_EQ(sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
                  SQLITE_OK);
        std::ifstream schema(ZANTHOR_SOURCE_DIR "/book/schema.sql");
        ASSERT_TRUE(schema.good());
        std::stringstream text;
        text << schema.rdbuf();
        exec(text.str());
        exec("PRAGMA synchronous = OFF");  // the test's own writes need not reach the disk
    }

    void exec(std::string const& sql) {
        char* message = nullptr;
        int code = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
        EXPECT_EQ(code, SQLITE_OK) << sql << ": " << (message ? message : "");
        sqlite3_free(message);
    }

    // Rows of a query, each row's columns joined by '|' (NULL as "NULL").
    std::vector<std::string> query(std::string const& sql) {
        std::vector<std::string> rows;
        auto collect = [](void* context, int columns, char** values, char**) {
            std::string line;
            for (int i = 0; i < columns; ++i)
                line += (i ? "|" : "") + std::string(values[i] ? values[i] : "NULL");
            static_cast<std::vector<std::string>*>(context)->push_back(line);
            return 0;
        };
        EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), collect, &rows, nullptr), SQLITE_OK) << sql;
        return rows;
    }

    void add_position(int id, std::string const& key, std::string const& hash) {
        exec("INSERT INTO position (id, pos, hash) VALUES (" + std::to_string(id) + ", '" + key + "', " +
             hash + ")");
    }

    void add_rows(int position_id, std::vector<row> const& rows) {
        for (row const& r : rows)
            exec("INSERT INTO book VALUES (" + std::to_string(position_id) + ", " + r.move + ", " +
                 r.forecast + ", " + r.searchdepth + ", " + r.eval_version + ", " + r.folded_forecast + ", " +
                 r.folded_depth + ")");
    }

    // Book rows for every legal move: the four named ones with chosen values,
    // the other sixteen forecast -5, -6, ... without folded values.
    std::vector<row> start_rows() {
        std::vector<row> rows = {{"'mC'", "20", "20", "1", "25", "18"},      // e2e4
                                 {"'lB'", "30", "12", "1", "NULL", "NULL"},  // d2d4
                                 {"'gv'", "25", "10", "2", "25", "10"},      // g1f3
                                 {"'kA'", "40", "8", "0", "10", "9"}};       // c2c4
        int next = -5;
        for (move const& m : legal_moves(start_position(), white)) {
            std::string code = "'" + encode_move(m) + "'";
            bool named = false;
            for (row const& r : rows) named |= r.move == code;
            if (!named) rows.push_back({code, std::to_string(next--), "6", "3", "NULL", "NULL"});
        }
        return rows;
    }

    void fill_start_position(std::vector<row> const& rows) {
        add_position(1, "", std::to_string(hash_key(start_position(), white)));
        add_rows(1, rows);
    }

    scratch_directory dir_;
    std::string path_;
    sqlite3* db_ = nullptr;
};

std::vector<std::string> codes_of(std::vector<book_entry> const& entries) {
    std::vector<std::string> codes;
    for (book_entry const& e : entries) codes.push_back(encode_move(e.mv));
    return codes;
}

TEST(BookKeys, SquareAlphabetRoundTrip) {
    std::string const expected = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789,.";
    for (int sq = 0; sq < 64; ++sq) {
        EXPECT_EQ(encode_square(sq), expected[sq]);
        EXPECT_EQ(decode_square(expected[sq]), sq);
    }
    for (char other : {'\'', '"', ';', ' ', '-', '\0'}) EXPECT_EQ(decode_square(other), 63) << int(other);
}

TEST(BookKeys, MovesFromTheStart) {
    init_engine_tables();
    position p = start_position();
    move e4 = legal_move(p, white, "e2e4");
    EXPECT_EQ(encode_move(e4), "mC");
    apply_move(p, e4, white);
    move e5 = legal_move(p, black, "e7e5");
    EXPECT_EQ(encode_moves({e4, e5}), "mC0K");
    EXPECT_EQ(encode_moves({}), "");
}

TEST_F(Book, BothLookupsReturnEveryMoveSortedByFoldedThenCurrent) {
    create_book();
    fill_start_position(start_rows());
    auto book = open_book(path_, true);
    ASSERT_TRUE(book->is_open());

    std::vector<std::string> expected = {"lB", "gv", "mC", "kA"};
    for (move const& m : legal_moves(start_position(), white)) {
        std::string code = encode_move(m);
        if (std::find(expected.begin(), expected.end(), code) == expected.end()) expected.push_back(code);
    }
    // The sixteen unnamed moves were given falling forecasts in generation order.
    std::vector<book_entry> by_hash = book->lookup_by_hash(start_position(), white);
    std::vector<book_entry> by_moves = book->lookup_by_moves(start_position(), white, {});
    EXPECT_EQ(codes_of(by_hash), expected);
    EXPECT_EQ(codes_of(by_moves), expected);

    ASSERT_EQ(by_hash.size(), 20u);
    std::vector<move> legal = legal_moves(start_position(), white);
    for (book_entry const& e : by_hash)
        EXPECT_NE(std::find(legal.begin(), legal.end(), e.mv), legal.end())
            << "entry is not a complete legal move";
    book_entry const& d4 = by_hash[0];  // folded values copied from the current ones
    EXPECT_EQ(d4.forecast, 30);
    EXPECT_EQ(d4.searchdepth, 12);
    EXPECT_EQ(d4.folded_forecast, 30);
    EXPECT_EQ(d4.folded_depth, 12);
    book_entry const& c4 = by_hash[3];
    EXPECT_EQ(c4.forecast, 40);
    EXPECT_EQ(c4.searchdepth, 8);
    EXPECT_EQ(c4.eval_version, 0);
    EXPECT_EQ(c4.folded_forecast, 10);
    EXPECT_EQ(c4.folded_depth, 9);

    // Black to move in the same placement is another position.
    EXPECT_TRUE(book->lookup_by_hash(start_position(), black).empty());
}

TEST_F(Book, MoveLookupUsesTheKeyAndFallsBackToTheHash) {
    create_book();
    // Stored under a wrong hash: only the move-sequence key finds it.
    add_position(1, "", "12345");
    add_rows(1, start_rows());
    auto book = open_book(path_, true);
    EXPECT_EQ(book->lookup_by_moves(start_position(), white, {}).size(), 20u);
    EXPECT_TRUE(book->lookup_by_hash(start_position(), white).empty());

    // Stored under another key: the hash fallback finds it.
    exec("UPDATE position SET pos = 'zz', hash = " + std::to_string(hash_key(start_position(), white)));
    EXPECT_EQ(book->lookup_by_moves(start_position(), white, {}).size(), 20u);
}

TEST_F(Book, IncompleteOrInvalidRowsKeepAPositionOutOfTheBook) {
    create_book();
    auto book = open_book(path_, true);
    struct change {
        char const* what;
        std::string sql;  // applied to the full start position
        bool in_book;
    };
    std::vector<change> const changes = {
        {"all twenty moves", "", true},
        {"19 of 20 moves", "DELETE FROM book WHERE move = 'gv'", false},
        {"a 21st row", "INSERT INTO book VALUES (1, 'mC', 1, 1, 0, NULL, NULL)", false},
        {"folded forecast NULL, folded depth 12",
         "UPDATE book SET folded_forecast = NULL, folded_depth = 12 WHERE move = 'mC'", false},
        {"folded forecast 5, folded depth NULL",
         "UPDATE book SET folded_forecast = 5, folded_depth = NULL WHERE move = 'lB'", false},
        {"illegal move e2e5", "UPDATE book SET move = 'mK' WHERE move = 'mC'", false},
        {"move NULL", "UPDATE book SET move = NULL WHERE move = 'mC'", false},
        {"move of one character", "UPDATE book SET move = 'm' WHERE move = 'mC'", false},
        {"forecast 32768", "UPDATE book SET forecast = 32768 WHERE move = 'mC'", false},
        {"forecast -32769", "UPDATE book SET forecast = -32769 WHERE move = 'mC'", false},
        {"forecast 10^10", "UPDATE book SET forecast = 10000000000 WHERE move = 'mC'", false},
        {"forecast 2^63-1", "UPDATE book SET forecast = 9223372036854775807 WHERE move = 'mC'", false},
        {"forecast NULL", "UPDATE book SET forecast = NULL WHERE move = 'mC'", false},
        {"searchdepth 0", "UPDATE book SET searchdepth = 0 WHERE move = 'mC'", false},
        {"searchdepth 41", "UPDATE book SET searchdepth = 41 WHERE move = 'mC'", false},
        {"eval_version -1", "UPDATE book SET eval_version = -1 WHERE move = 'mC'", false},
        {"folded forecast 32768", "UPDATE book SET folded_forecast = 32768 WHERE move = 'mC'", false},
        {"folded depth 0", "UPDATE book SET folded_depth = 0 WHERE move = 'mC'", false},
        {"folded depth 41", "UPDATE book SET folded_depth = 41 WHERE move = 'mC'", false},
        {"extremes",
         "UPDATE book SET forecast = -32768, searchdepth = 40, folded_forecast = 32767, folded_depth = 1 "
         "WHERE move = 'mC'",
         true},
        {"eval_version 0 and 70000",
         "UPDATE book SET eval_version = 70000 WHERE move = 'mC'; UPDATE book SET eval_version = 0 WHERE "
         "move = 'lB'",
         true},
        {"numbers with blanks and trailing text",
         "UPDATE book SET forecast = ' -12x', searchdepth = '7 plies' WHERE move = 'mC'", true},
        {"non-numeric forecast reads 0", "UPDATE book SET forecast = 'abc' WHERE move = 'mC'", true},
        {"trailing text after the move code", "UPDATE book SET move = 'mC!' WHERE move = 'mC'", true},
    };
    for (change const& c : changes) {
        exec("DELETE FROM book; DELETE FROM position");
        fill_start_position(start_rows());
        if (!c.sql.empty()) exec(c.sql);
        testing::internal::CaptureStderr();
        size_t found = book->lookup_by_hash(start_position(), white).size();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.what;
        EXPECT_EQ(found, c.in_book ? 20u : 0u) << c.what;
        EXPECT_TRUE(book->is_open()) << c.what;
    }
    exec("DELETE FROM book; DELETE FROM position");
    fill_start_position(start_rows());
    exec("UPDATE book SET forecast = ' -12x', searchdepth = '7 plies' WHERE move = 'mC'");
    std::vector<book_entry> entries = book->lookup_by_hash(start_position(), white);
    auto e4 = std::find_if(entries.begin(), entries.end(),
                           [](book_entry const& e) { return encode_move(e.mv) == "mC"; });
    ASSERT_NE(e4, entries.end());
    EXPECT_EQ(e4->forecast, -12);
    EXPECT_EQ(e4->searchdepth, 7);
}

TEST_F(Book, PromotionRowsNameTheFirstPromotionGenerated) {
    create_book();
    position p;
    color side;
    // Kings on a1 and a8, a white pawn on e7: three king moves and four promotions.
    ASSERT_TRUE(parse_fen("k7/4P3/8/8/8/8/8/K7 w - -", p, side));
    std::vector<move> legal = legal_moves(p, white);
    ASSERT_EQ(legal.size(), 7u);
    move first_promotion{};
    for (move const& m : legal)
        if (m.source == 52) {
            first_promotion = m;
            break;
        }

    add_position(1, "zz", std::to_string(hash_key(p, white)));
    add_rows(1, {{"'ai'", "1", "5", "0", "NULL", "NULL"},
                 {"'ab'", "2", "5", "0", "NULL", "NULL"},
                 {"'aj'", "3", "5", "0", "NULL", "NULL"}});
    for (int i = 0; i < 4; ++i) add_rows(1, {{"'08'", std::to_string(100 + i), "5", "0", "NULL", "NULL"}});
    auto book = open_book(path_, true);
    std::vector<book_entry> entries = book->lookup_by_hash(p, white);
    ASSERT_EQ(entries.size(), 7u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(entries[i].mv, first_promotion) << i;
}

book_entry entry_with(int folded, int source) {
    book_entry e;
    e.mv.piece = pawn;
    e.mv.source = uint8_t(source);
    e.folded_forecast = e.forecast = int16_t(folded);
    return e;
}

TEST(BookChoice, PicksUniformlyAmongTheCandidates) {
    struct choice_case {
        std::vector<int> folded;
        int candidates;
    };
    std::vector<choice_case> const cases = {
        {{40, 30, 10, 5}, 2}, {{40, 40, 40, 40}, 3}, {{40, 30, 16}, 3},
        {{-100}, 1},          {{-100, -110}, 1},     {{-10, -30, -32, -33}, 3},
        {{-20, -33, -40}, 1}, {{50, 20, 10}, 1},     {{50, 25, 25, 25}, 3},
    };
    random_source random(0);
    for (choice_case const& c : cases) {
        std::vector<book_entry> entries;
        for (size_t i = 0; i < c.folded.size(); ++i) entries.push_back(entry_with(c.folded[i], int(i)));
        // With a known random state the choice is the next draw modulo the count.
        for (uint64_t seed : {0u, 1u, 7u, 1000u}) {
            uint64_t const r = random_source(seed).next();
            random_source seeded(seed);
            EXPECT_EQ(choose_entry(entries, seeded).mv.source, r % c.candidates)
                << c.folded[0] << " seed " << seed;
        }
        std::vector<int> picked(entries.size());
        for (int i = 0; i < 600; ++i) ++picked[choose_entry(entries, random).mv.source];
        for (int i = 0; i < int(entries.size()); ++i) {
            if (i < c.candidates)
                EXPECT_GT(picked[i], 600 / c.candidates / 2) << "candidate " << i << " of " << c.folded[0];
            else
                EXPECT_EQ(picked[i], 0) << "entry " << i << " of " << c.folded[0];
        }
    }
    random_source unchanged = random;
    EXPECT_EQ(choose_entry({}, random).mv.piece, none);
    EXPECT_EQ(random.next(), unchanged.next()) << "an empty list draws nothing";
}

TEST_F(Book, ListingShowsFoldedAndCurrentValues) {
    create_book();
    fill_start_position(start_rows());
    auto book = open_book(path_, true);
    std::vector<book_entry> entries = book->lookup_by_hash(start_position(), white);
    ASSERT_EQ(entries.size(), 20u);
    entries.resize(4);
    testing::internal::CaptureStderr();
    write_listing(entries);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Entries from book: \n"
              "  Move       Folded      Current\n"
              " d2-d4       30 @ 12     30 @ 12\n"
              "Ng1-f3       25 @ 10     25 @ 10\n"
              " e2-e4       25 @ 18     20 @ 20\n"
              " c2-c4       10 @  9     40 @  8\n");
}

TEST_F(Book, MissingBookIsSilentlyAbsent) {
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    auto book = open_book(path_, true);
    EXPECT_FALSE(book->is_open());
    position p = start_position();
    move e4 = legal_move(p, white, "e2e4");
    EXPECT_TRUE(book->lookup_by_hash(p, white).empty());
    EXPECT_TRUE(book->lookup_by_moves(p, white, {}).empty());
    book->record_game_positions({e4});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_NE(access(path_.c_str(), F_OK), 0) << "a missing book must not be created";
}

TEST_F(Book, MalformedRowInMoveLookupIsReportedAndClosesTheBook) {
    create_book();
    fill_start_position(start_rows());
    exec("UPDATE book SET searchdepth = 0 WHERE move = 'gv'");
    auto book = open_book(path_, true);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(book->lookup_by_moves(start_position(), white, {}).empty());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Database failure\n"
              "Error code: 4\n"
              "Error string: query aborted\n"
              "Failed query: " +
                  select_prefix + "pos ='')" + select_suffix + "\n");
    EXPECT_FALSE(book->is_open());

    // Afterwards the run goes on without a book, quietly.
    exec("UPDATE book SET searchdepth = 5");
    testing::internal::CaptureStderr();
    EXPECT_TRUE(book->lookup_by_moves(start_position(), white, {}).empty());
    EXPECT_TRUE(book->lookup_by_hash(start_position(), white).empty());
    book->record_game_positions({legal_move(start_position(), white, "e2e4")});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(query("SELECT count(*) FROM position"), std::vector<std::string>{"1"});
}

std::vector<move> play(std::vector<std::string> const& moves, position& p, color& side) {
    p = start_position();
    side = white;
    std::vector<move> history;
    for (std::string const& text : moves) {
        history.push_back(legal_move(p, side, text));
        apply_move(p, history.back(), side);
        side = opponent(side);
    }
    return history;
}

TEST_F(Book, RefusedRecordingIsReportedAndClosesTheBook) {
    create_book();
    // A book whose positions may not be added: every insert fails, also for root.
    exec(
        "CREATE TRIGGER no_new_positions BEFORE INSERT ON position BEGIN SELECT RAISE(ABORT, 'book is "
        "read-only'); END");
    position p;
    color side;
    std::vector<move> game = play({"e2e4", "e7e5"}, p, side);
    position after_e4 = start_position();
    apply_move(after_e4, game[0], white);
    std::string const sql = "BEGIN TRANSACTION;INSERT OR IGNORE INTO position (pos, hash) VALUES ('mC', " +
                            std::to_string(hash_key(after_e4, black)) +
                            ");INSERT OR IGNORE INTO position (pos, hash) VALUES ('mC0K', " +
                            std::to_string(hash_key(p, white)) + ");COMMIT TRANSACTION;";
    auto book = open_book(path_, true);
    testing::internal::CaptureStderr();
    book->record_game_positions(game);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Database failure\n"
              "Error code: 19\n"
              "Error string: book is read-only\n"
              "Failed query: " +
                  sql + "\n");
    EXPECT_FALSE(book->is_open());
    // The connection is gone, so its open transaction no longer locks the file.
    exec("DROP TRIGGER no_new_positions");
    exec("INSERT INTO position (pos) VALUES ('x')");
}

TEST_F(Book, WriteProtectedFileRefusesRecording) {
    if (geteuid() == 0) GTEST_SKIP() << "file permissions do not stop root";
    create_book();
    sqlite3_close(db_);
    db_ = nullptr;
    ASSERT_EQ(chmod(path_.c_str(), 0444), 0);
    auto book = open_book(path_, true);
    ASSERT_TRUE(book->is_open());
    testing::internal::CaptureStderr();
    book->record_game_positions({legal_move(start_position(), white, "e2e4")});
    std::string report = testing::internal::GetCapturedStderr();
    EXPECT_EQ(report.rfind(
                  "Database failure\nError code: 8\nError string: attempt to write a readonly database\n", 0),
              0u)
        << report;
    EXPECT_FALSE(book->is_open());
    chmod(path_.c_str(), 0644);
}

TEST_F(Book, RecordedPositionsAreFoundByHashAndByMoves) {
    create_book();
    std::vector<std::string> const moves = {"e2e4", "e7e5", "g1f3", "b8c6", "f1b5"};
    position p;
    color side;
    std::vector<move> game = play(moves, p, side);
    auto book = open_book(path_, true);
    testing::internal::CaptureStderr();
    book->record_game_positions(game);
    book->record_game_positions({game[0], game[1]});  // already known: nothing new
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    std::vector<std::string> expected;
    std::string key;
    for (size_t i = 0; i < moves.size(); ++i) {
        std::vector<move> prefix(game.begin(), game.begin() + i + 1);
        position q;
        color s;
        play(std::vector<std::string>(moves.begin(), moves.begin() + i + 1), q, s);
        expected.push_back(std::to_string(i + 1) + "|" + encode_moves(prefix) + "|" +
                           std::to_string(hash_key(q, s)));
    }
    EXPECT_EQ(query("SELECT id, pos, hash FROM position ORDER BY id"), expected);

    // Give the position after 1. e4 (black to move) all its moves; both
    // lookups find it through what the recording stored.
    position after_e4;
    color black_side;
    std::vector<move> opening = play({"e2e4"}, after_e4, black_side);
    ASSERT_EQ(black_side, black);
    int forecast = 0;
    for (move const& m : legal_moves(after_e4, black))
        add_rows(1, {{"'" + encode_move(m) + "'", std::to_string(forecast--), "9", "1", "NULL", "NULL"}});
    EXPECT_EQ(book->lookup_by_hash(after_e4, black).size(), 20u);
    EXPECT_EQ(book->lookup_by_moves(after_e4, black, opening).size(), 20u);
    exec("UPDATE position SET pos = 'other' WHERE id = 1");
    EXPECT_EQ(book->lookup_by_moves(after_e4, black, opening).size(), 20u);
    EXPECT_TRUE(book->lookup_by_hash(after_e4, white).empty());
}

TEST_F(Book, ForeignKeysAreEnforcedOnTheConnection) {
    create_book();
    auto book = open_book(path_, true);
    std::string value;
    auto read = [](void* context, int, char** values, char**) {
        *static_cast<std::string*>(context) = values[0] ? values[0] : "NULL";
        return 0;
    };
    EXPECT_TRUE(book->run_statements("PRAGMA foreign_keys", read, &value, false));
    EXPECT_EQ(value, "1");
}

TEST_F(Book, RecordingWaitsForALockHeldByAnotherConnection) {
    create_book();
    exec("BEGIN EXCLUSIVE");
    auto book = open_book(path_, true);
    position p;
    color side;
    std::vector<move> game = play({"d2d4", "d7d5"}, p, side);
    // The recording runs on a thread of its own; the lock is given up only
    // once the recording has begun and has been seen waiting for it.
    std::mutex mutex;
    std::condition_variable changed;
    bool began = false, ended = false;
    testing::internal::CaptureStderr();
    std::thread recording([&] {
        {
            std::lock_guard<std::mutex> lock(mutex);
            began = true;
        }
        changed.notify_all();
        book->record_game_positions(game);
        std::lock_guard<std::mutex> lock(mutex);
        ended = true;
        changed.notify_all();
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return began; });
        EXPECT_FALSE(changed.wait_for(lock, std::chrono::milliseconds(300), [&] { return ended; }))
            << "the recording gave up at once";
    }
    exec("COMMIT");
    recording.join();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(book->is_open());
    EXPECT_EQ(query("SELECT pos FROM position ORDER BY id"), (std::vector<std::string>{"lB", "lBZJ"}));
}

TEST_F(Book, LookupsCountALockedBookAsEmptyAtOnce) {
    create_book();
    fill_start_position(start_rows());
    auto book = open_book(path_, true);
    exec("BEGIN EXCLUSIVE");
    testing::internal::CaptureStderr();
    auto const start = std::chrono::steady_clock::now();
    EXPECT_TRUE(book->lookup_by_hash(start_position(), white).empty());
    EXPECT_TRUE(book->lookup_by_moves(start_position(), white, {}).empty());
    auto const waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Three lookups (the move lookup falls back to the hash) of about 20 ms
    // each, with a margin for a loaded machine; each would wait 5 s for the lock.
    EXPECT_LT(waited, std::chrono::milliseconds(1000));
    EXPECT_TRUE(book->is_open());
    exec("COMMIT");
    EXPECT_EQ(book->lookup_by_hash(start_position(), white).size(), 20u);
    EXPECT_EQ(book->lookup_by_moves(start_position(), white, {}).size(), 20u);
}

using BookRecorderThreaded = Book;

TEST_F(BookRecorderThreaded, QueuesAtOnceAndRecordsWhenTheLockIsGone) {
    create_book();
    auto book = open_book(path_, true);
    position p;
    color side;
    std::vector<move> const game = play({"d2d4", "d7d5"}, p, side);
    std::vector<move> const other = play({"e2e4"}, p, side);
    exec("BEGIN EXCLUSIVE");
    testing::internal::CaptureStderr();
    {
        book_recorder recorder(*book);
        // Each call returns while the lock is held: one that wrote at once
        // would wait out the recording's busy time and drop its game.
        recorder.record({game[0]});
        recorder.record(game);  // extends the game queued last
        recorder.record(other);
        exec("COMMIT");
    }  // the recorder ends after the queue is written
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(query("SELECT pos FROM position ORDER BY id"), (std::vector<std::string>{"lB", "lBZJ", "mC"}));
}

TEST_F(BookRecorderThreaded, WithoutItsThreadTheCallerRecords) {
    if (sanitized_programs) GTEST_SKIP() << "address-space limits do not suit sanitized builds";
    create_book();
    auto book = open_book(path_, true);
    position p;
    color side;
    std::vector<move> const game = play({"g1f3"}, p, side);
    pid_t const child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rlimit saved;
        getrlimit(RLIMIT_AS, &saved);
        // Room for a few pages, not for the recorder thread's stack.
        rlimit const tight = {rlim_t(mapped_bytes() + (64 << 10)), saved.rlim_max};
        setrlimit(RLIMIT_AS, &tight);
        book_recorder recorder(*book);
        setrlimit(RLIMIT_AS, &saved);
        recorder.record(game);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(query("SELECT pos FROM position"), std::vector<std::string>{encode_moves(game)});
}

TEST_F(Book, RecordingLockedOutPastItsWaitIsDroppedWithOneLine) {
    create_book();
    auto book = open_book(path_, true);
    position p;
    color side;
    std::vector<move> const game = play({"c2c4"}, p, side);
    exec("BEGIN EXCLUSIVE");
    testing::internal::CaptureStderr();
    book->record_game_positions(game);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Book locked by another process: the game's positions were not recorded\n");
    exec("COMMIT");
    EXPECT_TRUE(book->is_open());
    // Nothing of the dropped recording holds the file: the next one goes through.
    book->record_game_positions(game);
    EXPECT_EQ(query("SELECT pos FROM position"), std::vector<std::string>{"kA"});
}

TEST_F(Book, ConcurrentLookupsAndRecording) {
    create_book();
    fill_start_position(start_rows());
    auto book = open_book(path_, true);
    position p;
    color side;
    std::vector<move> game = play({"c2c4", "c7c5", "b1c3"}, p, side);
    // A lookup that meets the recording's commit may find the file locked
    // and so nothing; it must never find part of the entries.
    std::atomic<int> wrong{0};
    auto complete_or_none = [](std::vector<book_entry> const& entries) {
        return entries.empty() || entries.size() == 20;
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 30; ++i) {
                if (!complete_or_none(book->lookup_by_hash(start_position(), white))) ++wrong;
                if (!complete_or_none(book->lookup_by_moves(start_position(), white, {}))) ++wrong;
                if (!book->is_open()) ++wrong;
            }
        });
    threads.emplace_back([&] {
        for (int i = 0; i < 10; ++i) book->record_game_positions(game);
    });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(query("SELECT count(*) FROM position"), std::vector<std::string>{"4"});
    EXPECT_EQ(book->lookup_by_hash(start_position(), white).size(), 20u);
}

}  // namespace
