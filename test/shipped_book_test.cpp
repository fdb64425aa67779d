// The book the build puts next to the programs: complete positions under the
// right keys, and both front ends play from it at once, seed by seed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <string>
#include <vector>

#include "board/notation.h"
#include "book/book_check.h"
#include "book/opening_book.h"
#include "engine_process.h"
#include "movegen/move_parser.h"
#include "scratch_directory.h"
#include "test_setup.h"
#include "text_helpers.h"

namespace {

std::string const shipped_book = std::string(ZANTHOR_BINARY_DIR) + "/opening_book.db";
constexpr int book_plies = 4;  // plies every seed is expected to play from the book

// The program and the shipped book copied to a directory of their own, so
// that the positions the xboard front end records do not change the build's copy.
class ShippedBook : public testing::Test {
protected:
    void SetUp() override {
        init_engine_tables();
        book_check_result check;
        std::string error;
        if (!check_book(shipped_book, check, error) || check.positions == 0)
            GTEST_SKIP() << "no book with positions next to the programs";
        program = dir.write("zanthor", read_file(std::string(ZANTHOR_BINARY_DIR) + "/zanthor"));
        chmod(program.c_str(), 0755);
        dir.write("opening_book.db", read_file(shipped_book));
    }

    scratch_directory dir;
    std::string program;
};

TEST_F(ShippedBook, EveryPositionIsCompleteUnderItsKey) {
    book_check_result check;
    std::string error;
    ASSERT_TRUE(check_book(shipped_book, check, error)) << error;
    EXPECT_EQ(check.complete, check.positions);
    EXPECT_EQ(check.wrong_keys, 0);
    EXPECT_EQ(check.bad_keys, 0);
    for (std::string const& problem : check.problems) ADD_FAILURE() << problem;
    EXPECT_GE(check.deepest_ply, book_plies);
}

TEST_F(ShippedBook, UciPlaysTheFirstPliesFromTheBookAndSeedsVaryTheLine) {
    std::set<std::string> lines;
    for (int seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        engine_process engine(program,
                              {"--threads", "1", "--memory", "16", "--seed", std::to_string(seed), "uci"});
        ASSERT_TRUE(engine.send("uci"));
        ASSERT_TRUE(engine.read_until("uciok", 10000).has_value());
        std::string moves;
        for (int ply = 0; ply < book_plies; ++ply) {
            engine.send("position startpos" + (moves.empty() ? "" : " moves" + moves));
            engine.send("go wtime 60000 btime 60000");
            auto const reply = engine.read_until("bestmove ", 10000);
            ASSERT_TRUE(reply.has_value());
            // A book move comes with its row's line and the note; a searched
            // move would first send the search's lines.
            EXPECT_EQ(reply->size(), 3u) << "ply " << ply << ": " << reply->front();
            EXPECT_EQ((*reply)[1], "info string book move ") << "ply " << ply;
            moves += " " + reply->back().substr(9);
        }
        lines.insert(moves);
    }
    EXPECT_GE(lines.size(), 2u);
}

TEST_F(ShippedBook, XboardPlaysFromTheBookForBothSides) {
    engine_process engine(program, {"--threads", "1", "--memory", "16", "--seed", "1", "xboard"}, dir.path());
    for (char const* command : {"xboard", "protover 2", "new", "go"}) ASSERT_TRUE(engine.send(command));
    std::string line;
    ASSERT_TRUE(engine.wait_for_prefix("move ", line, 10000));
    // Answer with the book's best reply; the engine's next move comes from the book again.
    opening_book book;
    book.open(shipped_book);
    position p;
    init_board(p);
    move first;
    std::string const text = line.substr(5, line.find_last_not_of(' ') - 4);  // "move Nb1-c3  "
    ASSERT_TRUE(parse_move(p, white, text, first, false)) << line;
    apply_move(p, first, white);
    std::vector<book_entry> const replies = book.lookup_by_hash(p, black);
    ASSERT_FALSE(replies.empty()) << "the engine's own first move leads out of the book";
    ASSERT_TRUE(engine.send(move_to_coordinates(replies.front().mv)));
    ASSERT_TRUE(engine.wait_for_prefix("move ", line, 10000));
    engine.finish();
    std::string const err = engine.err_text();
    EXPECT_FALSE(contains(err, "not in book")) << err;
    std::size_t const first_listing = err.find("Entries from book");
    ASSERT_NE(first_listing, std::string::npos) << err;
    EXPECT_NE(err.find("Entries from book", first_listing + 1), std::string::npos) << err;
}

}  // namespace

// The book next to the programs is a file of the build's own: what the
// engine records when run from the build folder never reaches the source
// tree's book.
TEST(ShippedBookCopy, TheBuildFolderHoldsACopyOfItsOwn) {
    std::string const source = std::string(ZANTHOR_SOURCE_DIR) + "/book/opening_book.db";
    struct stat source_stat {};
    struct stat build_stat {};
    if (::stat(source.c_str(), &source_stat) != 0) GTEST_SKIP() << "no book in the source tree";
    ASSERT_EQ(::lstat(shipped_book.c_str(), &build_stat), 0);
    EXPECT_TRUE(S_ISREG(build_stat.st_mode));
    EXPECT_FALSE(build_stat.st_dev == source_stat.st_dev && build_stat.st_ino == source_stat.st_ino);
}
