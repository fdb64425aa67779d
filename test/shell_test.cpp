// Tests of the program entry: banner, seed line, command-line errors and the log file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct program_result {
    int status = -1;  // exit status, or -1 when the program did not exit normally
    std::string out;
    std::string err;
};

std::string read_file(std::string const& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string temp_path(std::string const& name) {
    return testing::TempDir() + "zanthor_shell_" + std::to_string(getpid()) + "_" + name;
}

// Runs a built program with the arguments, standard input from /dev/null,
// and collects its exit status and both output streams.
program_result run_program(std::string const& program, std::vector<std::string> const& args) {
    std::string const path = std::string(ZANTHOR_BINARY_DIR) + "/" + program;
    std::string const out_path = temp_path("out");
    std::string const err_path = temp_path("err");
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (std::string const& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid;
    program_result result;
    int const spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << path;
        return result;
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
    result.out = read_file(out_path);
    result.err = read_file(err_path);
    std::remove(out_path.c_str());
    std::remove(err_path.c_str());
    return result;
}

bool contains(std::string const& text, std::string const& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace

TEST(ProgramEntry, EmptyInputPrintsBannerSeedAndCouldNotReadCommand) {
    program_result const r = run_program("zanthor", {});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err.rfind("Zanthor revision 4529\n", 0), 0u) << r.err;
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
        {{"--threads", "3abc"}, 0, "Could not read command\n"},
        {{"--memory", "0"}, 1, "Invalid argument to --memory\n"},
        {{"--seed", "-1"}, 0, "Random seed is "},
        {{"--seed", "-2"}, 1, "Invalid argument to --seed\n"},
        // The value is cut to 32 bits before the range test: 2^32 + 1 reads as 1.
        {{"--depth", "4294967297"}, 0, "Could not read command\n"},
        {{"--depth", " +7"}, 0, "Could not read command\n"},
        {{"--threads"}, 1, "Missing argument to --threads\n"},
        {{"--depth", "5", "--logfile"}, 1, "Missing argument to --logfile\n"},
        {{"-x"}, 1, "Unknown argument -x\n"},
        {{"--depth=5"}, 1, "Unknown argument --depth=5\n"},
        {{"--Depth", "5"}, 1, "Unknown argument --Depth\n"},
        {{"uci", "--threads", "2"}, 1, last},
        {{"perft", "test"}, 1, last},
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

TEST(ProgramEntry, FixedSeedPrintsNoSeedLine) {
    program_result const r = run_program("zanthor", {"--seed", "7"});
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(contains(r.err, "Random seed is")) << r.err;
    EXPECT_EQ(r.err, "Zanthor revision 4529\nCould not read command\n");
}

TEST(ProgramEntry, LogFileReceivesTheTranscriptAndIsAppended) {
    std::string const log = temp_path("log.txt");
    {
        std::ofstream old(log);
        old << "old content\n";
    }
    program_result const r = run_program("zanthor", {"--seed", "5", "--logfile", log});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Zanthor revision 4529\nCould not read command\n");
    EXPECT_EQ(read_file(log), "old content\nZanthor revision 4529\nCould not read command\n");
    std::remove(log.c_str());
}

TEST(ProgramEntry, LogFileInMissingDirectoryIsHarmless) {
    std::string const log = temp_path("no_such_dir") + "/log.txt";
    program_result const r = run_program("zanthor", {"--seed", "5", "--logfile", log});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Zanthor revision 4529\nCould not read command\n");
    EXPECT_EQ(access(log.c_str(), F_OK), -1);
}
