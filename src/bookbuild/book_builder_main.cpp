// zanthor_book: builds or extends an opening book database, or checks one.
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <streambuf>
#include <string>

#include "board/types.h"
#include "book/book_check.h"
#include "bookbuild/book_builder.h"
#include "engine/engine.h"
#include "shell/startup.h"
#include "util/thread.h"

namespace {

std::string const usage =
    "usage: zanthor_book OPTION...            build or extend a book\n"
    "       zanthor_book --check FILE         check a book the way the engine reads it\n"
    "options:\n"
    "  --output FILE       the book database (default opening_book.db); created when missing\n"
    "  --polyglot FILE     follow the moves of a Polyglot .bin book\n"
    "  --pgn FILE          follow the moves of the games of a PGN file\n"
    "                      (neither: follow the engine's own book choices only)\n"
    "  --plies N           deepest position, in plies from the start (default 12)\n"
    "  --min-share X       follow moves with at least this share of their position's weight (default 0.05)\n"
    "  --positions M       most positions (default 100)\n"
    "  --depth D           search depth of the rows, 3.." +
    std::to_string(max_search_depth) +
    " (default 10)\n"
    "  --screen-depth S    search every move S deep first and only the leading moves to D (default: all to "
    "D)\n"
    "  --threads N         search threads (default: processors online)\n"
    "  --memory N          transposition table in MiB (default 256)\n"
    "  --seed N            random seed (default 1)\n";

// Discards what the search writes on standard error (its statistics).
class null_buffer : public std::streambuf {
protected:
    int overflow(int c) override { return c; }
    std::streamsize xsputn(char const*, std::streamsize n) override { return n; }
};

bool read_int(char const* text, int min, int max, int& out) {
    char* end = nullptr;
    long const value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < min || value > max) return false;
    out = int(value);
    return true;
}

bool read_share(char const* text, double& out) {
    char* end = nullptr;
    double const value = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(value >= 0 && value <= 1)) return false;
    out = value;
    return true;
}

struct command_line {
    builder_options build;
    std::string polyglot, pgn, check;
    int threads = 0;
    int memory = 256;
    int seed = 1;
};

bool scan(int argc, char** argv, command_line& cl, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        std::string const arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            error = "";
            return false;
        }
        if (arg.compare(0, 2, "--") != 0) {
            error = "unknown argument " + arg;
            return false;
        }
        if (i + 1 >= argc) {
            error = "missing value after " + arg;
            return false;
        }
        char const* value = argv[++i];
        bool ok = true;
        if (arg == "--output")
            cl.build.output = value;
        else if (arg == "--polyglot")
            cl.polyglot = value;
        else if (arg == "--pgn")
            cl.pgn = value;
        else if (arg == "--check")
            cl.check = value;
        else if (arg == "--plies")
            ok = read_int(value, 0, 200, cl.build.plies);
        else if (arg == "--min-share")
            ok = read_share(value, cl.build.min_share);
        else if (arg == "--positions")
            ok = read_int(value, 1, 100000000, cl.build.positions);
        else if (arg == "--depth")
            ok = read_int(value, 3, max_search_depth, cl.build.depth);
        else if (arg == "--screen-depth")
            ok = read_int(value, 3, max_search_depth, cl.build.screen_depth);
        else if (arg == "--threads")
            ok = read_int(value, 1, max_worker_threads, cl.threads);
        else if (arg == "--memory")
            ok = read_int(value, 1, 1 << 20, cl.memory);
        else if (arg == "--seed")
            ok = read_int(value, 0, INT32_MAX, cl.seed);
        else {
            error = "unknown argument " + arg;
            return false;
        }
        if (!ok) {
            error = "invalid value for " + arg + ": " + value;
            return false;
        }
    }
    if (!cl.polyglot.empty() && !cl.pgn.empty()) {
        error = "--polyglot and --pgn exclude each other";
        return false;
    }
    if (cl.build.screen_depth > cl.build.depth) {
        error = "--screen-depth must not exceed --depth";
        return false;
    }
    return true;
}

int run_check(std::string const& path) {
    book_check_result result;
    std::string error;
    if (!check_book(path, result, error)) {
        std::cerr << "zanthor_book: " << error << std::endl;
        return 1;
    }
    struct stat st {};
    ::stat(path.c_str(), &st);
    for (std::string const& line : result.problems) std::cout << "problem: " << line << "\n";
    std::cout << "positions: " << result.positions << "\ncomplete: " << result.complete
              << "\nwrong keys: " << result.wrong_keys << "\nunreadable move keys: " << result.bad_keys
              << "\ndeepest ply: " << result.deepest_ply << "\nfile size: " << st.st_size << " bytes"
              << std::endl;
    return result.complete == result.positions ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    command_line cl;
    cl.build.output = "opening_book.db";
    std::string error;
    // A build takes minutes and writes a file: it is never started without
    // being asked for by at least one option.
    if (argc <= 1) {
        std::cerr << usage;
        return 1;
    }
    if (!scan(argc, argv, cl, error)) {
        if (!error.empty()) std::cerr << "zanthor_book: " << error << "\n";
        (error.empty() ? std::cout : std::cerr) << usage << std::flush;
        return error.empty() ? 0 : 1;
    }
    init_global_tables();
    if (!cl.check.empty()) return run_check(cl.check);

    polyglot_book polyglot;
    std::vector<pgn_game> games;
    std::unique_ptr<move_source> source;
    if (!cl.polyglot.empty()) {
        if (!polyglot.load(cl.polyglot, error)) {
            std::cerr << "zanthor_book: " << error << std::endl;
            return 1;
        }
        source = std::make_unique<polyglot_source>(polyglot);
    } else if (!cl.pgn.empty()) {
        std::ifstream in(cl.pgn);
        if (!in) {
            std::cerr << "zanthor_book: cannot open " << cl.pgn << std::endl;
            return 1;
        }
        if (!read_pgn(in, games, error)) {
            std::cerr << "zanthor_book: " << cl.pgn << ": " << error << std::endl;
            return 1;
        }
        if (games.empty()) {
            std::cerr << "zanthor_book: " << cl.pgn << ": no game from the starting position" << std::endl;
            return 1;
        }
        source = std::make_unique<pgn_source>(games, cl.build.plies);
    }

    cl.build.seed = uint64_t(cl.seed);
    settings_record setup;
    if (cl.threads > 0) setup.thread_count = cl.threads;
    setup.memory = cl.memory;
    setup.random_seed = cl.seed;
    engine builder_engine(setup);
    // The progress goes to standard error; what the search itself writes there is dropped.
    std::ostream progress(std::cerr.rdbuf());
    null_buffer discard;
    std::cerr.rdbuf(&discard);

    builder_summary summary;
    bool const ok = build_book(builder_engine, cl.build, source.get(), progress, summary, error);
    std::cerr.rdbuf(progress.rdbuf());
    if (!ok) {
        std::cerr << "zanthor_book: " << error << std::endl;
        return 1;
    }
    std::cerr << "Book " << cl.build.output << ": " << summary.selected << " positions up to ply "
              << summary.deepest_ply << ", " << summary.searched << " searched at depth " << cl.build.depth
              << ", " << summary.skipped << " already complete, " << summary.seconds << " s" << std::endl;
    return 0;
}
