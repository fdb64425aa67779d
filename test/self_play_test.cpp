// Tests of the self-play modes, run as child processes: the auto game and the test-position generator.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "board/fen.h"
#include "engine_process.h"
#include "scratch_directory.h"
#include "test_setup.h"
#include "text_helpers.h"

namespace {

size_t count_of(std::string const& text, std::string const& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

}  // namespace

TEST(SelfPlay, AutoGameOfFiveMoves) {
    engine_process engine("zanthor", {"--moves", "5", "--seed", "1", "--memory", "32", "auto"});
    ASSERT_TRUE(engine.started());
    ASSERT_EQ(engine.finish(240000), 0) << engine.err_text();

    // Per full move: white's numbered line, black's line, an empty line.
    std::vector<std::string> const& out = engine.out_lines();
    ASSERT_EQ(out.size(), 15u) << engine.out_text();
    std::regex const long_move("[ KQRBN][a-h][1-8][-x][a-h][1-8](  |=[NBRQ])|   O-O  | O-O-O  ");
    for (int n = 1; n <= 5; ++n) {
        std::string const& white_line = out[size_t(3 * (n - 1))];
        std::string const& black_line = out[size_t(3 * (n - 1) + 1)];
        SCOPED_TRACE(white_line + " / " + black_line);
        std::string const number = "  " + std::to_string(n) + ". ";
        ASSERT_EQ(white_line.substr(0, number.size()), number);
        EXPECT_EQ(white_line.size(), number.size() + 8);
        EXPECT_TRUE(std::regex_match(white_line.substr(number.size()), long_move));
        ASSERT_EQ(black_line.size(), 9u);
        EXPECT_EQ(black_line[0], ' ');
        EXPECT_TRUE(std::regex_match(black_line.substr(1), long_move));
        EXPECT_EQ(out[size_t(3 * (n - 1) + 2)], "");
    }

    // Every move but black's last is played and followed by its base evaluation.
    std::string const& err = engine.err_text();
    EXPECT_EQ(count_of(err, "\nBase evaluation (for white): "), 9u) << err;
    EXPECT_TRUE(std::regex_search(
        err, std::regex("\nBase evaluation \\(for white\\): -?[0-9]+ -?[0-9]+ centipawns\n")));
    size_t const runtime = err.find("\n\nRuntime: ");
    ASSERT_NE(runtime, std::string::npos) << err;
    std::string const tail = err.substr(runtime);
    EXPECT_TRUE(
        std::regex_search(tail, std::regex("^\n\nRuntime: [0-9]+ ms \n\nNode stats:\n  Total:            ")))
        << tail;
    EXPECT_TRUE(std::regex_search(tail, std::regex("  Time per node:    [ 0-9.,']{11} ns\n\n$"))) << tail;
    EXPECT_EQ(count_of(err, "FAIL:"), 0u);
}

TEST(SelfPlay, TweakgenAppendsPlayableTestPositions) {
    scratch_directory dir;
    std::string const file = dir.write("test/testpositions.txt", "existing line\n");
    {
        engine_process engine("zanthor", {"--seed", "3", "--memory", "16", "--threads", "2", "tweakgen"},
                              dir.path());
        ASSERT_TRUE(engine.started());
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Reading the output while waiting keeps the pipes from filling up.
        while (read_lines(file).size() < 4 && std::chrono::steady_clock::now() < deadline)
            engine.lines_within(50);
    }  // the generator never ends by itself; the process is killed here
    std::vector<std::string> const lines = read_lines(file);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "existing line");
    init_engine_tables();
    for (size_t i = 1; i < lines.size(); ++i) {
        position p;
        color side;
        read_test_fen(lines[i], p, side);
    }
}
