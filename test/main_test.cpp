// Tests of the program entry: banner, seed line, command-line errors, the log file, and one-shot runs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "engine_process.h"
#include "scratch_directory.h"
#include "text_helpers.h"

namespace {

// The banner of the program the tests run as "zanthor" (the popcount
// program when the tests are built against its core).
std::string const banner = use_popcount_instruction ? "Zanthor" : "Zanthor revision 4529";

std::string temp_path(std::string const& name) {
    return testing::TempDir() + "zanthor_shell_" + std::to_string(getpid()) + "_" + name;
}

}  // namespace

TEST(ProgramEntry, EmptyInputPrintsBannerSeedAndCouldNotReadCommand) {
    program_result const r = run_program("zanthor", {});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err.rfind(banner + "\n", 0), 0u) << r.err;
    EXPECT_TRUE(contains(r.err, "\nRandom seed is ")) << r.err;
    EXPECT_TRUE(contains(r.err, "\nCould not read command\n")) << r.err;
    EXPECT_EQ(r.out, "");

    // The seed line carries the clock reading as an unsigned number.
    std::size_t const at = r.err.find("Random seed is ") + 15;
    std::size_t const end = r.err.find('\n', at);
    std::string const seed = r.err.substr(at, end - at);
    ASSERT_FALSE(seed.empty());
    EXPECT_EQ(seed.find_first_not_of("0123456789"), std::string::npos) << seed;
    EXPECT_GT(std::stoull(seed), 1500000000000000ull);  // microseconds since the epoch
}

TEST(ProgramEntry, PopcountProgramHasShortBanner) {
    program_result const r = run_program("zanthor_popcnt", {"--seed", "1"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err.rfind("Zanthor\n", 0), 0u) << r.err;
}

TEST(ProgramEntry, CommandLineCases) {
    struct command_case {
        std::vector<std::string> args;
        int status;
        std::string message;  // expected line on standard error, with its newline
    };
    std::string const last = "Command needs to be passed last on command-line.\n";
    command_case const cases[] = {
        {{"--depth", "0"}, 1, "Invalid argument to --depth\n"},
        {{"--depth", "41"}, 1, "Invalid argument to --depth\n"},
        {{"--depth", "x"}, 1, "Invalid argument to --depth\n"},
        {{"--depth", "40"}, 0, "Could not read command\n"},
        {{"--quiescence", "41"}, 1, "Invalid argument to --quiescence\n"},
        {{"--quiescence", "40"}, 0, "Could not read command\n"},
        {{"--moves", "0"}, 0, "Could not read command\n"},
        {{"--moves", "-1"}, 1, "Invalid argument to --moves\n"},
        {{"--threads", "0"}, 1, "Invalid argument to --threads\n"},
        // Values are whole numbers: nothing may follow the digits.
        {{"--threads", "3abc"}, 1, "Invalid argument to --threads\n"},
        {{"--moves", "x"}, 1, "Invalid argument to --moves\n"},
        {{"--memory", ""}, 1, "Invalid argument to --memory\n"},
        {{"--memory", "0"}, 1, "Invalid argument to --memory\n"},
        {{"--seed", "-1"}, 0, "Random seed is "},
        {{"--seed", "-2"}, 1, "Invalid argument to --seed\n"},
        // The range test sees the whole value, never one cut to 32 bits
        // (cut, 4294967297 and -4294967295 would both read as 1).
        {{"--depth", "4294967297"}, 1, "Invalid argument to --depth\n"},
        {{"--threads", "1024"}, 0, "Could not read command\n"},
        {{"--threads", "1025"}, 1, "Invalid argument to --threads\n"},
        {{"--threads", "99999999999"}, 1, "Invalid argument to --threads\n"},
        {{"--threads", "-2147483649"}, 1, "Invalid argument to --threads\n"},
        {{"--threads", "99999999999999999999999"}, 1, "Invalid argument to --threads\n"},
        {{"--memory", "4294967297"}, 1, "Invalid argument to --memory\n"},
        {{"--memory", "-4294967295"}, 1, "Invalid argument to --memory\n"},
        {{"--moves", "2147483648"}, 1, "Invalid argument to --moves\n"},
        {{"--quiescence", "4294967297"}, 1, "Invalid argument to --quiescence\n"},
        {{"--seed", "-4294967295"}, 1, "Invalid argument to --seed\n"},
        {{"--seed", "2147483647"}, 0, "Could not read command\n"},
        {{"--depth", " +7"}, 0, "Could not read command\n"},
        {{"--threads"}, 1, "Missing argument to --threads\n"},
        {{"--depth", "5", "--logfile"}, 1, "Missing argument to --logfile\n"},
        {{"-x"}, 1, "Unknown argument -x\n"},
        {{"--depth=5"}, 1, "Unknown argument --depth=5\n"},
        {{"--Depth", "5"}, 1, "Unknown argument --Depth\n"},
        {{"uci", "--threads", "2"}, 1, last},
        {{"test", "perft"}, 1, last},
        {{"perft", "3", "4"}, 1, last},
        {{"--book"}, 1, "Missing argument to --book\n"},
        {{"frobnicate"}, 1, "Unknown command: frobnicate\n"},
        {{""}, 0, "Could not read command\n"},
        {{"--ponder", "--nobook", "--seed", "3"}, 0, "Could not read command\n"},
    };
    for (command_case const& c : cases) {
        std::string shown;
        for (std::string const& a : c.args) shown += "'" + a + "' ";
        program_result const r = run_program("zanthor", c.args);
        EXPECT_EQ(r.status, c.status) << shown << r.err;
        EXPECT_TRUE(contains(r.err, c.message)) << shown << r.err;
        EXPECT_EQ(r.out, "") << shown;
        // Command-line errors stop the program before the banner; an unknown
        // mode word is only found after it.
        bool const before_banner = c.status == 1 && c.message.rfind("Unknown command", 0) != 0;
        EXPECT_EQ(contains(r.err, "Zanthor"), !before_banner) << shown << r.err;
    }
}

// --help prints the usage on standard output and ends the run at once,
// wherever it stands among the options.
// The command-line forms of the engine's options set the values the UCI
// handshake declares: a valued form takes the next argument, a flag (a
// check's form) stands alone and gives its own value.
TEST(ProgramEntry, OptionFormsSetTheHandshakeValues) {
    program_result const r = run_program(
        "zanthor",
        {"--memory", "5", "--threads", "3", "--ponder", "--nobook", "--book", "/books/b.db", "uci"},
        "uci\nquit\n", "", 20000);
    EXPECT_EQ(r.status, 0);
    for (char const* line :
         {"option name Hash type spin default 5 min 1 max 2147483647\n",
          "option name Threads type spin default 3 min 1 max 1024\n",
          "option name Ponder type check default true\n", "option name OwnBook type check default false\n",
          "option name BookFile type string default /books/b.db\n"})
        EXPECT_TRUE(contains(r.out, line)) << line << r.out;
}

TEST(ProgramEntry, HelpPrintsTheUsage) {
    for (std::vector<std::string> const& args :
         {std::vector<std::string>{"--help"}, {"--threads", "2", "--help", "uci"}}) {
        program_result const r = run_program("zanthor", args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.rfind("usage: zanthor [options] [mode]\n", 0), 0u) << r.out;
        for (char const* word :
             {"--book FILE", "--nobook", "perft [DEPTH]", "bench [DEPTH]", "uci", "xboard"})
            EXPECT_TRUE(contains(r.out, word)) << word;
        EXPECT_EQ(r.err, "");
    }
}

// perft counts up to the depth after the mode word, or up to --depth; each
// depth's count is printed when it is done.
TEST(ProgramEntry, PerftRunsToTheDepthAsked) {
    struct perft_case {
        std::vector<std::string> args;
        int status;
        int blocks;  // depths counted
    } const cases[] = {
        {{"perft", "2"}, 0, 2}, {{"--depth", "3", "perft"}, 0, 3}, {{"--depth", "5", "perft", "1"}, 0, 1},
        {{"perft", "0"}, 1, 0}, {{"perft", "deep"}, 1, 0},
    };
    for (perft_case const& c : cases) {
        program_result const r = run_program("zanthor", c.args);
        EXPECT_EQ(r.status, c.status) << c.args.back() << r.err;
        EXPECT_EQ(count_occurrences(r.err, "\nPASS\n"), size_t(c.blocks)) << r.err;
        EXPECT_EQ(contains(r.err, "Moves: 8902\n"), c.blocks >= 3) << r.err;
        EXPECT_EQ(contains(r.err, "Invalid perft depth: "), c.status == 1) << r.err;
    }
}

// The bench mode word takes one optional argument, a depth of 1 to 40; its
// node count depends on nothing but the program and the depth.
TEST(ProgramEntry, BenchTakesOneDepthAndIgnoresTheOptions) {
    struct bad_case {
        std::vector<std::string> args;
        std::string message;
    } const bad[] = {
        {{"bench", "0"}, "Invalid argument to bench\n"},
        {{"bench", "41"}, "Invalid argument to bench\n"},
        {{"bench", "3x"}, "Invalid argument to bench\n"},
        {{"bench", "3", "4"}, "Command needs to be passed last on command-line.\n"},
    };
    for (bad_case const& c : bad) {
        program_result const r = run_program("zanthor", c.args);
        EXPECT_EQ(r.status, 1) << c.args.back();
        EXPECT_TRUE(contains(r.err, c.message)) << r.err;
        EXPECT_EQ(r.out, "");
    }

    // The node count of the summary ("Nodes searched  : N").
    auto nodes_of = [](program_result const& r) {
        std::size_t const at = r.out.find("Nodes searched  : ");
        return at == std::string::npos ? std::string()
                                       : r.out.substr(at + 18, r.out.find('\n', at) - at - 18);
    };
    program_result const plain = run_program("zanthor", {"bench", "3"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out.rfind("\nTotal time (ms) : ", 0), 0u) << plain.out;
    EXPECT_TRUE(contains(plain.out, "\nNodes/second    : ")) << plain.out;
    ASSERT_FALSE(nodes_of(plain).empty()) << plain.out;
    program_result const other =
        run_program("zanthor_popcnt", {"--threads", "3", "--memory", "1", "--seed", "9", "bench", "3"});
    ASSERT_EQ(other.status, 0) << other.err;
    EXPECT_EQ(nodes_of(other), nodes_of(plain));
    program_result const deeper = run_program("zanthor", {"bench", "4"});
    EXPECT_NE(nodes_of(deeper), nodes_of(plain));
}

TEST(ProgramEntry, FixedSeedPrintsNoSeedLine) {
    program_result const r = run_program("zanthor", {"--seed", "7"});
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(contains(r.err, "Random seed is")) << r.err;
    EXPECT_EQ(r.err, banner + "\nCould not read command\n");
}

TEST(ProgramEntry, LogFileReceivesTheTranscriptAndIsAppended) {
    std::string const log = temp_path("log.txt");
    {
        std::ofstream old(log);
        old << "old content\n";
    }
    program_result const r = run_program("zanthor", {"--seed", "5", "--logfile", log});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, banner + "\nCould not read command\n");
    EXPECT_EQ(read_file(log), "old content\n" + banner + "\nCould not read command\n");
    std::remove(log.c_str());
}

TEST(ProgramEntry, LogFileInMissingDirectoryIsReportedAndHarmless) {
    std::string const log = temp_path("no_such_dir") + "/log.txt";
    program_result const r = run_program("zanthor", {"--seed", "5", "--logfile", log});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, banner + "\nCannot open log file " + log +
                         ": No such file or directory\nCould not read command\n");
    EXPECT_EQ(access(log.c_str(), F_OK), -1);
}

// A one-shot run hands its input text to the program as standard input, and
// one past its timeout is killed with what it wrote so far kept (the
// generator mode never ends by itself).
TEST(ProgramEntry, OneShotRunsTakeInputAndEndAtTheirTimeout) {
    program_result const answered =
        run_program("zanthor", {"--seed", "1", "--memory", "16", "uci"}, "uci\nisready\n", "", 20000);
    EXPECT_TRUE(answered.exited) << answered.signal;
    EXPECT_EQ(answered.status, 0);
    // The handshake (its option lines are the UCI tests' concern), then the reply to isready.
    EXPECT_TRUE(starts_with(answered.out, "id name Zanthor\nid author Ambrevin\n")) << answered.out;
    EXPECT_TRUE(ends_with(answered.out, "uciok\nreadyok\n")) << answered.out;

    scratch_directory dir;
    dir.write("test/testpositions.txt", "");
    // Ended by the kill, as a mode that never ends only can be.
    program_result const stopped = run_program(
        "zanthor", {"--seed", "3", "--memory", "16", "--threads", "1", "tweakgen"}, "", dir.path(), 500);
    EXPECT_FALSE(stopped.exited);
    EXPECT_EQ(stopped.status, -1);
    EXPECT_EQ(stopped.signal, SIGKILL);
    EXPECT_TRUE(starts_with(stopped.err, banner + "\n")) << stopped.err;
}

// A log named by a FIFO that nobody reads would block the opening for ever:
// it is skipped. With a reader the FIFO gets the transcript as a file would.
TEST(ProgramEntry, LogFifoWithoutReaderIsSkipped) {
    scratch_directory dir;
    std::string const fifo = dir.file("log.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string const transcript = banner + "\nCould not read command\n";
    program_result const unread = run_program("zanthor", {"--seed", "5", "--logfile", fifo}, "", "", 5000);
    EXPECT_TRUE(unread.exited) << "killed by signal " << unread.signal;
    EXPECT_EQ(unread.status, 0);
    EXPECT_EQ(unread.err, banner + "\nCannot open log file " + fifo +
                              ": No such device or address\nCould not read command\n");

    int const reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    program_result const read = run_program("zanthor", {"--seed", "5", "--logfile", fifo}, "", "", 5000);
    EXPECT_EQ(read.status, 0);
    char buffer[256];
    ssize_t const n = ::read(reader, buffer, sizeof buffer);
    close(reader);
    EXPECT_EQ(std::string(buffer, size_t(n > 0 ? n : 0)), transcript);
}

// A GUI that closes the engine's standard output is gone: the next reply
// that cannot be written ends the run with status 0, not with SIGPIPE, and
// also when it is a search's progress line while the input stays open.
TEST(ProgramEntry, ClosedStandardOutputEndsTheRunWithStatusZero) {
    struct session_case {
        std::vector<std::string> args;
        std::vector<std::string> greeting;  // answered before the output is closed
        std::string answer;                 // the first line of that answer
        std::vector<std::string> after;     // commands whose replies find no reader
    };
    std::vector<std::string> const common = {"--threads", "2", "--memory", "8", "--nobook", "--seed", "1"};
    std::vector<session_case> const cases = {
        {{"uci"}, {"uci"}, "uciok", {"isready"}},
        {{"uci"}, {"uci"}, "uciok", {"position startpos", "go infinite"}},
        {{"xboard"}, {"protover 2"}, "feature ", {"ping 1"}},
        {{"xboard"}, {"protover 2"}, "feature ", {"new", "post", "analyze"}},
    };
    for (session_case const& c : cases) {
        std::vector<std::string> args = common;
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.args[0] + " then " + c.after.back());
        engine_process engine("zanthor", args);
        ASSERT_TRUE(engine.started());
        for (std::string const& line : c.greeting) engine.send(line);
        std::string found;
        ASSERT_TRUE(engine.wait_for_prefix(c.answer, found));
        engine.close_output();
        for (std::string const& line : c.after) engine.send(line);
        int const status = engine.wait_for_end(10000);
        EXPECT_TRUE(engine.exited()) << "ended by signal " << engine.term_signal();
        EXPECT_EQ(status, 0);
    }
}
