// Perft counts of the standard test positions, and the perft mode's report.
#include "shell/perft.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "board/fen.h"
#include "test_setup.h"
#include "text_helpers.h"

namespace {

struct perft_case {
    char const* name;
    char const* fen;
    int depth;
    uint64_t leaves;
};

// The published counts of the usual perft suite: together they exercise
// castling, en passant, promotions, checks and pins in every combination.
TEST(Perft, StandardPositions) {
    init_engine_tables();
    perft_case const cases[] = {
        {"start", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 5, 4865609},
        {"kiwipete", "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -", 5, 193690690},
        {"position 3", "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -", 6, 11030083},
        {"position 4", "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", 5, 15833292},
        {"position 4 mirrored", "r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ - 0 1", 5,
         15833292},
        {"position 5", "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", 5, 89941194},
        {"position 6", "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10", 4,
         3894594},
    };
    std::vector<move_info> buffer(size_t(6 * max_legal_moves));
    for (perft_case const& c : cases) {
        SCOPED_TRACE(c.name);
        position p;
        color side;
        ASSERT_TRUE(parse_fen(c.fen, p, side));
        uint64_t count = 0;
        perft_count(buffer.data(), c.depth, p, side, count);
        EXPECT_EQ(count, c.leaves);
    }
}

TEST(Perft, CounterIsAddedTo) {
    init_engine_tables();
    position p;
    init_board(p);
    std::vector<move_info> buffer(size_t(2 * max_legal_moves));
    uint64_t count = 5;
    perft_count(buffer.data(), 2, p, white, count);
    EXPECT_EQ(count, 405u);
}

// The report of three depths: each block with its count, timing lines and
// PASS; the time per move has exactly one decimal.
TEST(Perft, ReportLines) {
    init_engine_tables();
    std::stringstream text;
    std::streambuf* const old = std::cerr.rdbuf(text.rdbuf());
    bool const ok = perft(3);
    std::cerr.rdbuf(old);
    EXPECT_TRUE(ok);
    std::vector<std::string> const lines = split_lines(text.str());
    ASSERT_EQ(lines.size(), 18u) << text.str();
    char const* const counts[] = {"20", "400", "8902"};
    for (int d = 0; d < 3; ++d) {
        SCOPED_TRACE(d + 1);
        std::vector<std::string> const block(lines.begin() + 6 * d, lines.begin() + 6 * d + 6);
        EXPECT_EQ(block[0], "Calculating number of possible moves in " + std::to_string(d + 1) + " plies:");
        EXPECT_EQ(block[1], std::string("Moves: ") + counts[d]);
        EXPECT_EQ(block[2].rfind("Took:  ", 0), 0u);
        EXPECT_EQ(block[2].substr(block[2].size() - 3), " ms");
        ASSERT_EQ(block[3].rfind("Time/move: ", 0), 0u);
        std::string const value = block[3].substr(11);
        size_t const dot = value.find('.');
        ASSERT_NE(dot, std::string::npos);
        EXPECT_EQ(value.substr(dot + 2), " ns");
        EXPECT_EQ(block[4], "PASS");
        EXPECT_EQ(block[5], "");
    }
}

}  // namespace
