// Tests of the book builder: Polyglot keys and moves, PGN reading, building,
// resuming and checking a book.
#include "bookbuild/book_builder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "board/fen.h"
#include "board/notation.h"
#include "book/book_check.h"
#include "book/opening_book.h"
#include "book/pgn_reader.h"
#include "book/polyglot_book.h"
#include "engine/engine.h"
#include "engine_process.h"
#include "scratch_directory.h"
#include "test_setup.h"
#include "text_helpers.h"

namespace {

std::string const debian_book = "/usr/share/games/gnuchess/book.bin";

// The test keys published with the format: positions after a few moves,
// including en-passant squares that do and do not count and lost castle rights.
TEST(PolyglotKey, PublishedKeys) {
    init_engine_tables();
    struct {
        char const* fen;
        uint64_t key;
    } const cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", 0x463b96181691fc9cULL},
        {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3", 0x823c9b50fd114196ULL},
        {"rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR w KQkq d6", 0x0756b94461c50fb0ULL},
        {"rnbqkbnr/ppp1pppp/8/3pP3/8/8/PPPP1PPP/RNBQKBNR b KQkq -", 0x662fafb965db29d4ULL},
        {"rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6", 0x22a48b5a8e47ff78ULL},
        {"rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPPKPPP/RNBQ1BNR b kq -", 0x652a607ca3f242c1ULL},
        {"rnbq1bnr/ppp1pkpp/8/3pPp2/8/8/PPPPKPPP/RNBQ1BNR w - -", 0x00fdd303c946bdd9ULL},
        {"rnbqkbnr/p1pppppp/8/8/PpP4P/8/1P1PPPP1/RNBQKBNR b KQkq c3", 0x3c8123ea7b067637ULL},
        {"rnbqkbnr/p1pppppp/8/8/P6P/R1p5/1P1PPPP1/1NBQKBNR b Kkq -", 0x5c3f9b829b279560ULL},
    };
    for (auto const& c : cases) {
        color side;
        position const p = position_from_fen(c.fen, side);
        EXPECT_EQ(polyglot_key(p, side), c.key) << c.fen;
    }
}

// Codes: target in bits 0..5, source in 6..11, promotion in 12..14.
constexpr uint16_t code(int from, int to, int promotion = 0) {
    return uint16_t(promotion << 12 | from << 6 | to);
}

TEST(PolyglotMove, DecodesOrdinaryCastlingAndPromotionMoves) {
    init_engine_tables();
    struct {
        char const* fen;
        uint16_t code;
        char const* expected;  // coordinates, or "" when no legal move matches
    } const cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", code(12, 28), "e2e4"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", code(6, 21), "g1f3"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", code(12, 36), ""},  // e2e5
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", code(4, 7), "e1g1"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", code(4, 0), "e1c1"},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq -", code(60, 63), "e8g8"},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq -", code(60, 56), "e8c8"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w - -", code(4, 7), ""},  // no right: the king cannot reach h1
        {"4k3/P7/8/8/8/8/8/4K3 w - -", code(48, 56, 4), "a7a8q"},
        {"4k3/P7/8/8/8/8/8/4K3 w - -", code(48, 56, 1), "a7a8n"},
        {"4k3/P7/8/8/8/8/8/4K3 w - -", code(48, 56), ""},     // a promotion must name its piece
        {"4k3/P7/8/8/8/8/8/4K3 w - -", code(48, 56, 7), ""},  // no such piece
    };
    for (auto const& c : cases) {
        color side;
        position const p = position_from_fen(c.fen, side);
        move m;
        bool const found = decode_polyglot_move(p, side, c.code, m);
        EXPECT_EQ(found ? move_to_coordinates(m) : std::string(), c.expected) << c.fen << " code " << c.code;
    }
}

// A 16-byte big-endian entry.
std::string entry_bytes(uint64_t key, uint16_t move_code, uint16_t weight) {
    std::string bytes;
    for (int i = 7; i >= 0; --i) bytes += char(key >> (8 * i));
    bytes += char(move_code >> 8);
    bytes += char(move_code);
    bytes += char(weight >> 8);
    bytes += char(weight);
    bytes += std::string(4, '\0');
    return bytes;
}

TEST(PolyglotBook, EntriesAreReadBigEndianAndUnusableOnesDropped) {
    init_engine_tables();
    uint64_t const start = 0x463b96181691fc9cULL;
    // Out of key order on purpose; d2d4 twice, a zero weight and an illegal move.
    std::string const bytes = entry_bytes(start + 1, code(12, 28), 9) +
                              entry_bytes(start, code(11, 27), 300) +
                              entry_bytes(start, code(12, 28), 0x1234) + entry_bytes(start, code(11, 27), 5) +
                              entry_bytes(start, code(6, 21), 0) + entry_bytes(start, code(12, 44), 7);
    polyglot_book book;
    std::string error;
    ASSERT_TRUE(book.load_bytes(bytes, error)) << error;
    position p;
    init_board(p);
    std::vector<weighted_move> const moves = book.moves(p, white);
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(move_to_coordinates(moves[0].mv), "d2d4");
    EXPECT_EQ(moves[0].weight, 300u);
    EXPECT_EQ(move_to_coordinates(moves[1].mv), "e2e4");
    EXPECT_EQ(moves[1].weight, 0x1234u);

    for (std::string const& bad : {std::string(), bytes.substr(0, 15), bytes + "x"}) {
        EXPECT_FALSE(book.load_bytes(bad, error)) << bad.size();
        EXPECT_TRUE(contains(error, "not a Polyglot book")) << error;
    }
    EXPECT_FALSE(book.load("/nonexistent/book.bin", error));
    EXPECT_TRUE(contains(error, "cannot open")) << error;
}

TEST(PolyglotBook, DebianBookAnswersTheStartPosition) {
    init_engine_tables();
    polyglot_book book;
    std::string error;
    if (!book.load(debian_book, error)) GTEST_SKIP() << "no Debian book: " << error;
    position p;
    init_board(p);
    std::vector<std::string> moves;
    for (weighted_move const& w : book.moves(p, white)) moves.push_back(move_to_coordinates(w.mv));
    EXPECT_NE(std::find(moves.begin(), moves.end(), "e2e4"), moves.end());
    EXPECT_NE(std::find(moves.begin(), moves.end(), "d2d4"), moves.end());
    // After 1. e4 the book knows black's replies too, found under black's key.
    apply_move(p, legal_move(p, white, "e2e4"), white);
    EXPECT_FALSE(book.moves(p, black).empty());
}

// The coordinates of the games' moves, one string per game.
std::vector<std::string> read_games(std::string const& text, std::string& error, bool& ok) {
    std::istringstream in(text);
    std::vector<pgn_game> games;
    ok = read_pgn(in, games, error);
    std::vector<std::string> result;
    for (pgn_game const& g : games) {
        std::string line;
        for (move const& m : g.moves) line += (line.empty() ? "" : " ") + move_to_coordinates(m);
        result.push_back(line);
    }
    return result;
}

TEST(PgnReader, ReadsMovetextAroundCommentsVariationsAndMarks) {
    init_engine_tables();
    std::string const text =
        "[Event \"one\"]\n[White \"a ] b\"]\n\n"
        "1. e4 {a comment (with brackets)} e5 2.Nf3 $1 Nc6 (2... d6 3. d4 (3. Bc4)) 3. Bb5!? a6 ; to the "
        "line end\n"
        "4. Ba4 Nf6 5. 0-0 Be7 1-0\n"
        "\n[Event \"two\"]\n1. d4 d5 2. c4+ dxc4 3.e4 *; move numbers glued on\n"
        "[Event \"three\"]\n[FEN \"4k3/8/8/8/8/8/8/4K3 w - - 0 1\"]\n1. Kd2 Kd7 1/2-1/2\n"
        "%an escape line\n1. c4 O-O\n";
    std::string error;
    bool ok;
    // The last game breaks off at a move that is not legal.
    std::vector<std::string> games = read_games(text, error, ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(contains(error, "game 4: move 1: 'O-O' is not a legal move")) << error;
    ASSERT_EQ(games.size(), 2u);
    EXPECT_EQ(games[0], "e2e4 e7e5 g1f3 b8c6 f1b5 a7a6 b5a4 g8f6 e1g1 f8e7");
    EXPECT_EQ(games[1], "d2d4 d7d5 c2c4 d5c4 e2e4");

    // Without it: three games read, the one set up from a FEN left out, and a
    // game without a result at the end of the text still counts.
    games = read_games(text.substr(0, text.rfind("O-O")), error, ok);
    EXPECT_TRUE(ok) << error;
    ASSERT_EQ(games.size(), 3u);
    EXPECT_EQ(games[2], "c2c4");
}

TEST(PgnReader, BadMovetextIsReportedWithItsGame) {
    init_engine_tables();
    struct {
        char const* text;
        char const* message;
    } const cases[] = {
        {"1. e4 e5 2. Ke3 *", "game 1: move 2: 'Ke3' is not a legal move"},
        {"1. e4 e5 *\n1. d4 Nf6 2. Nf6 *", "game 2: move 2: 'Nf6' is not a legal move"},
        {"1. e4 {never closed", "game 1: unclosed comment"},
        {"1. e4 (1. d4 d5 e5 *", "game 1: unclosed variation"},
        {"1. e4 e5) *", "game 1: unexpected ')'"},
        {"1. e4 ] e5 *", "game 1: unexpected ']'"},
        {"[Event \"x\"\n1. e4 *", "game 1: unclosed tag"},
        {"1. e4 e5 2. -- *", "game 1: move 2: '--' is not a legal move"},
    };
    for (auto const& c : cases) {
        std::string error;
        bool ok;
        read_games(c.text, error, ok);
        EXPECT_FALSE(ok) << c.text;
        EXPECT_TRUE(contains(error, c.message)) << c.text << " -> " << error;
    }
}

// Runs of the builder into a scratch book, with a small search on two
// threads (the suite runs under the thread sanitizer too), each run by an
// engine of its own made from `setup`.
class BookBuilderThreaded : public testing::Test {
protected:
    static void SetUpTestSuite() { init_engine_tables(); }
    void SetUp() override {
        setup.thread_count = 2;
        setup.memory = 16;
        setup.pawn_hash_table_size = 2;
        options.output = dir.file("book.db");
        options.depth = 3;
    }

    builder_summary build(move_source const* source) {
        builder_summary summary;
        std::string error;
        std::ostringstream progress;
        engine builder_engine(setup);
        EXPECT_TRUE(build_book(builder_engine, options, source, progress, summary, error)) << error;
        last_progress = progress.str();
        return summary;
    }

    void sql(std::string const& statements) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(options.output.c_str(), &db), SQLITE_OK);
        char* message = nullptr;
        EXPECT_EQ(sqlite3_exec(db, statements.c_str(), nullptr, nullptr, &message), SQLITE_OK)
            << (message ? message : "");
        sqlite3_free(message);
        sqlite3_close(db);
    }

    scratch_directory dir;
    builder_options options;
    std::string last_progress;
    settings_record setup;
};

TEST_F(BookBuilderThreaded, FollowsTheSourceAndWritesCompletePositions) {
    std::istringstream in("1. e4 e5 2. Nf3 * 1. e4 c5 * 1. d4 d5 * 1. d4 Nf6 * 1. e4 e5 2. Bc4 *");
    std::vector<pgn_game> games;
    std::string error;
    ASSERT_TRUE(read_pgn(in, games, error)) << error;
    pgn_source const source(games, 2);
    options.plies = 2;
    options.min_share = 0.4;  // c5 (1 of 3 games after 1. e4) is not followed
    options.positions = 50;
    builder_summary const summary = build(&source);
    EXPECT_EQ(summary.searched, summary.selected);
    EXPECT_EQ(summary.deepest_ply, 2);
    EXPECT_TRUE(contains(last_progress, "positions " + std::to_string(summary.selected) + "/"))
        << last_progress;

    book_check_result check;
    ASSERT_TRUE(check_book(options.output, check, error)) << error;
    EXPECT_EQ(check.positions, summary.selected);
    EXPECT_EQ(check.complete, check.positions);
    EXPECT_EQ(check.wrong_keys, 0);

    // The engine finds the lines of the source under their keys, with every
    // legal move searched to the asked depth.
    opening_book book;
    book.open(options.output);
    struct {
        char const* moves;
        bool stored;
    } const lines[] = {{"", true},          {"e2e4", true},      {"d2d4", true},      {"e2e4 e7e5", true},
                       {"d2d4 d7d5", true}, {"d2d4 g8f6", true}, {"e2e4 c7c5", false}};
    for (auto const& line : lines) {
        position p;
        init_board(p);
        color side = white;
        std::istringstream words(line.moves);
        for (std::string w; words >> w; side = opponent(side)) apply_move(p, legal_move(p, side, w), side);
        std::vector<book_entry> const entries = book.lookup_by_hash(p, side);
        // A line the source does not follow may still be one the engine's own choice follows.
        if (!line.stored && entries.empty()) continue;
        ASSERT_EQ(entries.size(), std::size_t(legal_moves(p, side).size())) << line.moves;
        for (book_entry const& e : entries) EXPECT_EQ(e.searchdepth, 3);
    }
}

TEST_F(BookBuilderThreaded, ScreeningSearchesTheLeadingMovesToTheFullDepth) {
    options.plies = 0;
    options.depth = 5;
    options.screen_depth = 3;
    build(nullptr);
    opening_book book;
    book.open(options.output);
    position p;
    init_board(p);
    std::vector<book_entry> const entries = book.lookup_by_hash(p, white);
    ASSERT_EQ(entries.size(), 20u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(entries[i].searchdepth, 5) << i;
    int shallow = 0;
    for (book_entry const& e : entries) shallow += e.searchdepth == 3;
    EXPECT_GT(shallow, 0);
}

TEST_F(BookBuilderThreaded, ResumesSkippingCompletePositionsAndRedoingPartialOnes) {
    // Four first moves, so that the first positions of the walk are known:
    // the start, then 1. e4, 1. d4, 1. c4, 1. Nf3.
    std::istringstream in("1. e4 e5 * 1. d4 d5 * 1. c4 c5 * 1. Nf3 Nf6 *");
    std::vector<pgn_game> games;
    std::string error;
    ASSERT_TRUE(read_pgn(in, games, error)) << error;
    pgn_source const source(games, 3);
    options.plies = 3;
    options.min_share = 0;
    options.positions = 4;
    builder_summary first = build(&source);
    EXPECT_EQ(first.searched, 4);
    // Mark one stored row, and cut another position short as a run that
    // stopped half-way through writing it would (were its writes not one
    // transaction).
    sql("UPDATE book SET forecast = 1234 WHERE position = (SELECT id FROM position WHERE pos = '') AND move "
        "= 'mC';"
        "DELETE FROM book WHERE rowid IN (SELECT rowid FROM book WHERE position = "
        "(SELECT id FROM position WHERE pos <> '' ORDER BY id LIMIT 1) LIMIT 3);");
    options.positions = 6;
    builder_summary const second = build(&source);
    EXPECT_EQ(second.selected, 6);
    EXPECT_EQ(second.skipped, 3);
    EXPECT_EQ(second.searched, 3);

    book_check_result check;
    ASSERT_TRUE(check_book(options.output, check, error)) << error;
    EXPECT_EQ(check.positions, 6);
    EXPECT_EQ(check.complete, 6);
    opening_book book;
    book.open(options.output);
    position p;
    init_board(p);
    std::vector<book_entry> const entries = book.lookup_by_hash(p, white);
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.front().forecast, 1234);  // the start position was not searched again
}

// Every row of a book: position key, move, forecast and depth, in key order.
std::vector<std::string> book_rows(std::string const& path) {
    std::vector<std::string> rows;
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    auto const add = [](void* out, int columns, char** values, char**) {
        std::string row;
        for (int i = 0; i < columns; ++i) row += std::string(values[i] ? values[i] : "NULL") + " ";
        static_cast<std::vector<std::string>*>(out)->push_back(row);
        return 0;
    };
    EXPECT_EQ(sqlite3_exec(db,
                           "SELECT p.pos, b.move, b.forecast, b.searchdepth FROM book b JOIN position p ON "
                           "b.position = p.id ORDER BY p.pos, b.move",
                           add, &rows, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    return rows;
}

TEST_F(BookBuilderThreaded, ABuildResumedTwiceWritesTheRowsOfAnUninterruptedOne) {
    // One search thread: with more, the moves of a position share the table
    // in the order the threads happen to take them.
    setup.thread_count = 1;
    std::istringstream in("1. e4 e5 * 1. d4 d5 * 1. c4 c5 * 1. Nf3 Nf6 *");
    std::vector<pgn_game> games;
    std::string error;
    ASSERT_TRUE(read_pgn(in, games, error)) << error;
    pgn_source const source(games, 2);
    options.plies = 2;
    options.min_share = 0;
    options.depth = 4;
    options.positions = 6;
    options.output = dir.file("whole.db");
    EXPECT_EQ(build(&source).searched, 6);
    // The same book from three runs, each stopped after a third of it.
    options.output = dir.file("parts.db");
    for (int positions : {2, 4, 6}) {
        options.positions = positions;
        EXPECT_EQ(build(&source).searched, 2);
    }
    std::vector<std::string> const whole = book_rows(dir.file("whole.db"));
    EXPECT_GE(whole.size(), 6u * 20);
    EXPECT_EQ(book_rows(dir.file("parts.db")), whole);
}

TEST_F(BookBuilderThreaded, AFileThatIsNoBookIsRefusedUntouched) {
    std::string const text = "not a database, just text that must stay as it is\n";
    dir.write("book.db", text);
    builder_summary summary;
    std::string error;
    std::ostringstream progress;
    engine builder_engine(setup);
    EXPECT_FALSE(build_book(builder_engine, options, nullptr, progress, summary, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(read_file(options.output), text);

    // An SQLite file without the book's tables is refused too.
    std::string const other = dir.file("other.db");
    options.output = other;
    sql("CREATE TABLE unrelated (x);");
    EXPECT_FALSE(build_book(builder_engine, options, nullptr, progress, summary, error));
    EXPECT_TRUE(contains(error, "is not an opening book")) << error;
}

// The program: bad inputs end it with status 1 and a message; a run killed
// in the middle leaves a book whose positions are all complete, and the next
// run finishes the job.
TEST(BookBuilderProgram, BadInputAndAnInterruptedRun) {
    init_engine_tables();
    scratch_directory dir;
    std::string const program = std::string(ZANTHOR_BINARY_DIR) + "/zanthor_book";
    std::string const book = dir.file("book.db");
    std::string const bad_pgn = dir.write("bad.pgn", "1. e4 e5 2. Qxf7 *\n");
    std::string const bad_bin = dir.write("bad.bin", "short");
    auto run = [&](std::string const& args) {
        std::string const command = program + " " + args + " > " + dir.file("out") + " 2>&1";
        int const status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    struct {
        std::string args;
        char const* message;
    } const bad[] = {
        {"--pgn " + bad_pgn, "'Qxf7' is not a legal move"},
        {"--polyglot " + bad_bin, "not a Polyglot book"},
        {"--polyglot " + dir.file("missing.bin"), "cannot open"},
        {"--depth 2", "invalid value for --depth"},
        {"--plies", "missing value after --plies"},
        {"stray", "unknown argument stray"},
        {"--check " + dir.file("missing.db"), "cannot open"},
    };
    // Without arguments nothing is built: the usage, and status 1; --help
    // asks for it, status 0.
    EXPECT_EQ(run(""), 1);
    EXPECT_TRUE(starts_with(read_file(dir.file("out")), "usage: zanthor_book "))
        << read_file(dir.file("out"));
    EXPECT_EQ(run("--help"), 0);
    EXPECT_TRUE(starts_with(read_file(dir.file("out")), "usage: zanthor_book "))
        << read_file(dir.file("out"));
    for (auto const& c : bad) {
        EXPECT_EQ(run("--output " + book + " " + c.args), 1) << c.args;
        EXPECT_TRUE(contains(read_file(dir.file("out")), c.message))
            << c.args << ": " << read_file(dir.file("out"));
    }

    std::string const pgn =
        dir.write("games.pgn", "1. e4 e5 * 1. d4 d5 * 1. c4 c5 * 1. Nf3 Nf6 * 1. g3 g6 * 1. b3 b6 *\n");
    std::string const args =
        "--output " + book + " --pgn " + pgn + " --min-share 0 --threads 2 --memory 8 --plies 2 --depth 7";
    {
        // Killed once the first positions are in, in the middle of a later one.
        std::vector<std::string> words;
        std::istringstream split(args);
        for (std::string w; split >> w;) words.push_back(w);
        engine_process builder("zanthor_book", words);
        ASSERT_TRUE(builder.started());
        book_check_result check;
        std::string error;
        for (int waited = 0; waited < 600 && (!check_book(book, check, error) || check.positions < 2);
             ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_GE(check.positions, 2) << "the run wrote nothing in a minute";
    }
    // Whatever the killed run left is complete (the check fails on any
    // position the lookup refuses), and the next run takes up from there.
    EXPECT_EQ(run("--check " + book), 0) << read_file(dir.file("out"));
    EXPECT_EQ(run(args), 0) << read_file(dir.file("out"));
    EXPECT_FALSE(contains(read_file(dir.file("out")), " 0 already complete")) << read_file(dir.file("out"));
    EXPECT_EQ(run("--check " + book), 0) << read_file(dir.file("out"));
}

}  // namespace
