// Tests of the "test" mode: a full passing run, the move-list check, and stopping at the first failure.
#include "shell/self_test.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <iostream>
#include <string>

#include "engine_process.h"
#include "scratch_directory.h"
#include "test_setup.h"
#include "text_helpers.h"

namespace {

// Runs f with standard error captured; returns what it wrote.
template <typename F>
std::string capture_cerr(F f) {
    stream_capture captured(std::cerr);
    f();
    return captured.text();
}

// Every step runs on the project's test positions and the whole sequence
// ends with its success line and status 0 (perft 6 takes a few seconds).
TEST(SelfTest, PassesFromProjectRoot) {
    program_result const r = run_program("zanthor", {"test"}, "", ZANTHOR_SOURCE_DIR);
    ASSERT_TRUE(r.exited) << "signal " << r.signal << "\n" << r.err;
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Max positional score difference: "), std::string::npos);
    EXPECT_NE(r.err.find("Calculating number of possible moves in 6 plies:\nMoves: 119060324\n"),
              std::string::npos);
    EXPECT_NE(r.err.find("Self test passed\n"), std::string::npos);
    EXPECT_EQ(r.err.find("Self test failed"), std::string::npos);
    EXPECT_EQ(r.err.find("FAIL"), std::string::npos);
}

// An unreadable test position makes the symmetry step fail: the process
// reports it, aborts, and never reaches the lazy-evaluation step or perft.
TEST(SelfTest, FirstFailureAbortsBeforeLaterSteps) {
    scratch_directory dir;
    dir.write("test/testpositions.txt",
              "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -\n"
              "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR x KQkq -\n");
    program_result const r = run_program("zanthor", {"test"}, "", dir.path());

    EXPECT_FALSE(r.exited);
    EXPECT_EQ(r.signal, SIGABRT);
    EXPECT_NE(r.err.find("Could not parse fen: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Fen: rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR x KQkq -\nSelf test failed\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("Calculating number of possible moves"), std::string::npos);
    EXPECT_EQ(r.err.find("Self test passed"), std::string::npos);
    EXPECT_EQ(r.out.find("Max positional score difference"), std::string::npos);
}

// Sorted long forms: castling first, then pawn moves (promotions by piece
// letter), then pieces by letter, a quiet move before a capture of the same
// piece; every legal move exactly once.
TEST(SelfTest, MoveListsMatch) {
    init_engine_tables();
    struct list_case {
        char const* fen;
        char const* moves;
    };
    list_case const cases[] = {
        {"3k4/8/8/q2pP2K/8/8/8/8 w - d6", "e5-e6 Kh5-g4 Kh5-g5 Kh5-g6 Kh5-h4 Kh5-h6"},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq -",
         "O-O O-O-O Ke8-d7 Ke8-d8 Ke8-e7 Ke8-f7 Ke8-f8 Ra8-a2 Ra8-a3 Ra8-a4 Ra8-a5 Ra8-a6 Ra8-a7 Ra8-b8 "
         "Ra8-c8 Ra8-d8 Ra8xa1 Rh8-f8 Rh8-g8 Rh8-h2 Rh8-h3 Rh8-h4 Rh8-h5 Rh8-h6 Rh8-h7 Rh8xh1"},
        {"1n2k3/P7/8/8/8/8/8/4K3 w - -",
         "a7-a8=B a7-a8=N a7-a8=Q a7-a8=R a7xb8=B a7xb8=N a7xb8=Q a7xb8=R Ke1-d1 Ke1-d2 Ke1-e2 Ke1-f1 "
         "Ke1-f2"},
    };
    for (list_case const& c : cases) {
        SCOPED_TRACE(c.fen);
        std::string const err = capture_cerr([&] { EXPECT_TRUE(check_move_list(c.fen, c.moves)); });
        EXPECT_EQ(err, "");
    }
}

// A wrong reference (here one listing the illegal en-passant capture) is
// reported with both lists; an unreadable FEN is reported as such.
TEST(SelfTest, MoveListMismatchIsReported) {
    init_engine_tables();
    std::string const fen = "3k4/8/8/q2pP2K/8/8/8/8 w - d6";
    std::string const wrong = "e5-e6 e5xd6 Kh5-g4 Kh5-g5 Kh5-g6 Kh5-h4 Kh5-h6";
    bool result = true;
    std::string err = capture_cerr([&] { result = check_move_list(fen, wrong); });
    EXPECT_FALSE(result);
    EXPECT_EQ(err, "Move mismatch!\nFen: " + fen + "\nReference: " + wrong +
                       "\nActual:    e5-e6 Kh5-g4 Kh5-g5 Kh5-g6 Kh5-h4 Kh5-h6\n");

    result = true;
    err = capture_cerr([&] { result = check_move_list("8/8/8 w - -", "e5-e6"); });
    EXPECT_FALSE(result);
    EXPECT_EQ(err.rfind("Could not parse fen: ", 0), 0u) << err;
    EXPECT_NE(err.find("\nFen: 8/8/8 w - -\n"), std::string::npos) << err;
}

}  // namespace
