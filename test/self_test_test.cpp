// Tests of the "test" mode: a full passing run, the move-list check, and stopping at the first failure.
#include "shell/self_test.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "test_setup.h"

namespace {

struct run_result {
    bool exited = false;
    int status = -1;  // exit status when exited
    int signal = 0;   // terminating signal otherwise
    std::string out;
    std::string err;
};

std::string read_file(std::string const& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the engine with one mode word in `directory`, standard input from
// /dev/null and without core dumps, and waits for it to end.
run_result run_engine(std::string const& mode, std::string const& directory) {
    std::string const program = std::string(ZANTHOR_BINARY_DIR) + "/zanthor";
    std::string const out_path = testing::TempDir() + "zanthor_self_test_out_" + std::to_string(getpid());
    std::string const err_path = testing::TempDir() + "zanthor_self_test_err_" + std::to_string(getpid());
    char* const argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(mode.c_str()), nullptr};
    run_result result;
    pid_t const pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        rlimit const no_core = {0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        int const in = open("/dev/null", O_RDONLY);
        int const out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int const err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || chdir(directory.c_str()) != 0) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        execv(program.c_str(), argv);
        _exit(127);
    }
    if (pid < 0) {
        ADD_FAILURE() << "cannot fork";
        return result;
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    result.exited = WIFEXITED(wstatus);
    result.status = result.exited ? WEXITSTATUS(wstatus) : -1;
    result.signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
    result.out = read_file(out_path);
    result.err = read_file(err_path);
    std::remove(out_path.c_str());
    std::remove(err_path.c_str());
    return result;
}

// Runs f with standard error captured; returns what it wrote.
template <typename F>
std::string capture_cerr(F f) {
    std::ostringstream captured;
    std::streambuf* const saved = std::cerr.rdbuf(captured.rdbuf());
    f();
    std::cerr.rdbuf(saved);
    return captured.str();
}

// Every step runs on the project's test positions and the whole sequence
// ends with its success line and status 0 (perft 6 takes a few seconds).
TEST(self_test, passes_from_project_root) {
    run_result const r = run_engine("test", ZANTHOR_SOURCE_DIR);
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
TEST(self_test, first_failure_aborts_before_later_steps) {
    char pattern[] = "/tmp/zanthor_self_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string const dir = pattern;
    std::string const test_dir = dir + "/test";
    ASSERT_EQ(mkdir(test_dir.c_str(), 0700), 0);
    std::string const positions = test_dir + "/testpositions.txt";
    {
        std::ofstream out(positions);
        out << "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -\n"
            << "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR x KQkq -\n";
    }
    run_result const r = run_engine("test", dir);
    std::remove(positions.c_str());
    rmdir(test_dir.c_str());
    rmdir(dir.c_str());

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
TEST(self_test, move_lists_match) {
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
TEST(self_test, move_list_mismatch_is_reported) {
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
