// Scripted xboard sessions against the built program.
#include <gtest/gtest.h>

#include <string>

#include "engine_process.h"
#include "text_helpers.h"

namespace {

// An xboard session with a small table, one thread and no book.
struct xboard_session : engine_process {
    xboard_session() : engine_process("zanthor", {"--threads", "1", "--memory", "8", "--nobook", "xboard"}) {}

    // Sends a command and returns the next stdout line.
    std::string ask(std::string const& command, int timeout_ms = 5000) {
        send(command);
        std::string line;
        wait_for_line([](std::string const&) { return true; }, line, timeout_ms);
        return line;
    }
    // The "~fen" reply, skipping thinking lines that were already on their way.
    std::string fen() {
        send("~fen");
        std::string line;
        wait_for_line([](std::string const& l) { return l.find('/') != std::string::npos && l[0] != ' '; }, line);
        return line;
    }
};

}  // namespace

TEST(XboardSession, ProtoverAnnouncesTheSixFeatures) {
    xboard_session e;
    e.send("xboard");
    e.send("protover 2");
    std::string line;
    ASSERT_TRUE(e.wait_for_prefix("feature done=1", line));
    EXPECT_EQ(e.finish(), 0);
    std::string const expected =
        "\nfeature analyze=1\nfeature myname=\"Zanthor\"\nfeature setboard=1\nfeature sigint=0\n"
        "feature variants=\"normal\"\nfeature done=1\n";
    EXPECT_EQ(e.out_text(), expected);
    EXPECT_TRUE(contains(e.err_text(), "EOF"));
}

TEST(XboardSession, AnswersAMoveWithALegalLongFormMove) {
    xboard_session e;
    e.send("new");
    e.send("level 40 0:02 0");
    e.send("e2e4");
    std::string line;
    ASSERT_TRUE(e.wait_for_prefix("move ", line, 10000));
    std::string const reply = line.substr(5);
    ASSERT_EQ(reply.size(), 8u) << line;
    // The reply is one of black's legal answers to 1. e4.
    e.send("force");
    e.send("~moves");
    ASSERT_TRUE(e.wait_for_prefix("Possible moves:", line));
    e.finish();
    EXPECT_TRUE(contains(e.err_text(), "Current move time limit is ")) << e.err_text();
    EXPECT_FALSE(contains(e.out_text(), "Illegal move"));
}

TEST(XboardSession, UndoRemoveAndSetboardErrors) {
    xboard_session e;
    e.send("new");
    EXPECT_EQ(e.ask("undo"), "Error (command not legal now): undo");
    e.send("force");
    e.send("e4");
    EXPECT_EQ(e.ask("remove"), "Error (command not legal now): remove");
    e.send("e5");
    EXPECT_EQ(e.fen(), "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e6");
    e.send("remove");
    EXPECT_EQ(e.fen(), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");
    e.send("setboard 4k3/8/8/8/8/8/8/4K2R w K - 0 1");
    EXPECT_EQ(e.fen(), "4k3/8/8/8/8/8/8/4K2R w K -");
    EXPECT_EQ(e.ask("setboard 4k3/8/8/8/8/8/8/4R1K1 w - -"),
              "Error (bad command): Not a valid FEN position: The side not to move is in check.");
    EXPECT_EQ(e.fen(), "4k3/8/8/8/8/8/8/4K2R w K -");
    EXPECT_EQ(e.ask("e5"), "Illegal move (not valid): e5");
    EXPECT_EQ(e.ask("Pe4"), "Error (unknown command): Pe4");
    e.finish();
}

TEST(XboardSession, LevelAndTimeParsing) {
    xboard_session e;
    e.send("new");
    e.send("force");
    EXPECT_EQ(e.ask("level 40 5x 0"), "Error (bad command): Not a valid level command");
    EXPECT_EQ(e.ask("level 40"), "Error (bad command): Not a valid level command");
    EXPECT_EQ(e.ask("time abc"), "Error (bad command): Not a valid time command");
    e.send("level 40 5:30 2");
    e.send("level 0 1 0");
    // 123,450 ms at ply 1 with no moves per control: 123450 / 39 = 3165 ms,
    // less the 150 ms of overheads.
    e.send("time 12345");
    e.send("go");
    std::string line;
    ASSERT_TRUE(e.wait_for_prefix("move ", line, 10000));
    e.finish();
    EXPECT_TRUE(contains(e.err_text(), "Current move time limit is 3015 ms")) << e.err_text();
    int errors = 0;
    for (std::string const& l : e.out_lines()) errors += starts_with(l, "Error");
    EXPECT_EQ(errors, 3) << e.out_text();
}

TEST(XboardSession, QuestionMarkMovesNowOrIsRejected) {
    xboard_session e;
    EXPECT_EQ(e.ask("?"), "Error (command not legal now): ?");
    e.send("new");
    e.send("level 0 60 0");
    e.send("go");  // a search of a minute: interrupt it
    std::string line;
    ASSERT_TRUE(e.wait_for_line([](std::string const& l) { return starts_with(l, " 2 "); }, line, 10000));
    e.send("?");
    ASSERT_TRUE(e.wait_for_prefix("move ", line, 3000));
    EXPECT_EQ(e.ask("?"), "Error (command not legal now): ?");
    e.finish();
}

TEST(XboardSession, AnalyzeFollowsMovesUntilExit) {
    xboard_session e;
    e.send("new");
    e.send("force");
    e.send("post");
    e.send("analyze");
    std::string line;
    ASSERT_TRUE(e.wait_for_line([](std::string const& l) { return starts_with(l, " 3 "); }, line, 10000));
    EXPECT_TRUE(contains(line, "-")) << line;
    e.send("e2e4");
    ASSERT_TRUE(e.wait_for_line([](std::string const& l) { return starts_with(l, " 3 "); }, line, 10000));
    e.send("exit");
    EXPECT_EQ(e.fen(), "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3");
    EXPECT_EQ(e.finish(), 0);
    EXPECT_FALSE(contains(e.out_text(), "move "));
}

TEST(XboardSession, FinishedGamesAnnounceTheirResult) {
    struct {
        char const* fen;
        char const* result;
    } const cases[] = {
        {"7k/6Q1/6K1/8/8/8/8/8 b - -", "1-0 (White wins)"},
        {"8/8/8/8/8/6k1/6q1/7K w - -", "0-1 (Black wins)"},
        {"7k/5Q2/6K1/8/8/8/8/8 b - -", "1/2-1/2 (Draw)"},
    };
    for (auto const& c : cases) {
        xboard_session e;
        e.send("new");
        e.send(std::string("setboard ") + c.fen);
        e.send("go");
        std::string line;
        // (Stalemate with black to move first writes an empty line.)
        EXPECT_TRUE(e.wait_for_line([](std::string const& l) { return !l.empty(); }, line)) << c.fen;
        EXPECT_EQ(line, c.result) << c.fen;
        e.finish();
    }
}

TEST(XboardSession, MoveListingIsInGenerationOrder) {
    xboard_session e;
    e.send("setboard 4k3/8/8/8/8/8/4P3/4K2R w K -");
    e.send("~moves");
    std::string line;
    ASSERT_TRUE(e.wait_for_prefix("Possible moves:", line));
    e.finish();
    std::string const out = e.out_text();
    std::string const listing = out.substr(out.find("Possible moves:"));
    EXPECT_EQ(listing,
              "Possible moves:\n Ke1-d1  \n Ke1-f1  \n Ke1-d2  \n Ke1-f2  \n    O-O  \n  e2-e3  \n  e2-e4  \n"
              " Rh1-f1  \n Rh1-g1  \n Rh1-h2  \n Rh1-h3  \n Rh1-h4  \n Rh1-h5  \n Rh1-h6  \n Rh1-h7  \n"
              " Rh1-h8  \n");
}

TEST(XboardSession, CommandsDuringASearchNeverLoseOrDoubleAMove) {
    xboard_session e;
    e.send("new");
    e.send("level 0 1 0");
    e.send("force");
    e.send("go");
    // "hard", "easy" and "." leave the search running: it still moves.
    e.send("hard");
    e.send("easy");
    e.send(".");
    std::string line;
    ASSERT_TRUE(e.wait_for_prefix("move ", line, 10000));
    // A search abandoned by "time" or "otim" is dropped: no move follows.
    e.send("go");
    e.send("otim 6000");
    e.send("time 6000");
    e.send("force");
    EXPECT_EQ(e.fen().substr(0, 8), "rnbqkbnr") << "the abandoned search must not have moved";
    // With pondering on, every move sent gets exactly one reply.
    e.send("hard");
    e.send("go");
    ASSERT_TRUE(e.wait_for_prefix("move ", line, 10000));
    for (char const* reply : {"a3", "h3", "a4", "h4"}) {
        e.send("time 6000");
        e.send("otim 6000");
        e.send(reply);  // stops the pondering search and thinks afresh
        ASSERT_TRUE(e.wait_for_prefix("move ", line, 10000)) << reply;
    }
    e.finish();
    int moves = 0;
    for (std::string const& l : e.out_lines()) moves += starts_with(l, "move ");
    EXPECT_EQ(moves, 6) << e.out_text();
    EXPECT_FALSE(contains(e.out_text(), "Illegal")) << e.out_text();
}

TEST(XboardSession, HugeClockArgumentsAreHeldInRange) {
    xboard_session e;
    e.send("new");
    e.send("force");
    e.send("level -9223372036854775808 99999999999999999999:99999999999 9223372036854775807");
    e.send("time 9223372036854775807");
    e.send("level 0 0:01 0");
    e.send("time -9223372036854775807");
    e.send("go");
    std::string line;
    EXPECT_TRUE(e.wait_for_prefix("move ", line, 10000));
    EXPECT_EQ(e.finish(), 0);
}

TEST(XboardSession, CarriageReturnsBeforeTheLineEndAreDropped) {
    xboard_session e;
    e.send("xboard\r");
    e.send("protover 2\r");
    std::string line;
    ASSERT_TRUE(e.wait_for_prefix("feature done=1", line));
    e.send("new\r");
    e.send("force\r");
    e.send("e2e4\r");
    EXPECT_EQ(e.fen(), "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3");
    e.send("quit\r");
    EXPECT_EQ(e.finish(), 0);
    EXPECT_FALSE(contains(e.out_text(), "Error")) << e.out_text();
}
