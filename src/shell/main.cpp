// Program entry: command line, logging, start-up tables and mode dispatch.
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "board/bitboard.h"
#include "board/config.h"
#include "board/types.h"
#include "board/zobrist.h"
#include "engine/engine.h"
#include "engine/engine_options.h"
#include "eval/eval_values.h"
#include "eval/pst.h"
#include "eval/tweak.h"
#include "shell/bench.h"
#include "shell/perft.h"
#include "shell/self_play.h"
#include "shell/self_test.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "uci/run_uci.h"
#include "util/clock.h"
#include "util/logger.h"
#include "util/protocol_line.h"
#include "xboard/run_xboard.h"

namespace {

// Reads an option value, a whole number (leading blanks and a sign
// allowed, nothing after the digits); false for any other text. The value
// is kept whole (beyond 64 bits it saturates), so a value outside an
// option's range is refused instead of wrapping into it on the way to 32 bits.
bool read_value(char const* text, int64_t& value) {
    char* end = nullptr;
    value = std::strtoll(text, &end, 10);
    return end != text && *end == '\0';
}

// A valued option that no engine option declares: its name, its accepted
// range and the field it sets.
struct valued_option {
    char const* name;
    int64_t min;
    int64_t max;
    void (*set)(int32_t value);
};

std::string const usage_text =
    "usage: zanthor [options] [mode]\n"
    "modes (without one, the first input line chooses: \"uci\" for UCI, anything else for xboard):\n"
    "  uci             the UCI protocol\n"
    "  xboard          the xboard protocol\n"
    "  bench [DEPTH]   searches a fixed set of positions and prints the node count\n"
    "  perft [DEPTH]   move-generation counts from the starting position, depths 1 to DEPTH (at most 8)\n"
    "  test            the built-in self-test\n"
    "  auto            a game against itself\n"
    "  tweakgen        endless self-play that collects test positions\n"
    "  tweak           tunes the evaluation against reference evaluations\n"
    "options:\n"
    "  --threads N     search threads (default: processors online)\n"
    "  --memory N      transposition table in MiB (default: a third of the memory)\n"
    "  --depth N       deepest iteration, 1 to " +
    std::to_string(max_search_depth) +
    "; for perft its deepest count\n"
    "  --quiescence N  deepest quiescence search, 1 to " +
    std::to_string(max_quiescence_depth) +
    "\n"
    "  --moves N       self-play game length limit (0: none)\n"
    "  --seed N        random seed (-1: from the clock)\n"
    "  --logfile FILE  appends both streams and every input line to FILE\n"
    "  --ponder        thinks on the opponent's time\n"
    "  --book FILE     the opening book (default: opening_book.db next to the program)\n"
    "  --elo N         plays at about that Elo, 1000 to 2700 (as UCI_LimitStrength with UCI_Elo N)\n"
    "  --nobook        neither reads nor writes the opening book\n"
    "  --help          prints this text\n";

valued_option const valued_options[] = {
    {"--moves", 0, INT32_MAX, [](int32_t v) { settings.max_moves = v; }},
    {"--depth", 1, max_search_depth, [](int32_t v) { settings.depth = static_cast<int16_t>(v); }},
    {"--quiescence", 1, max_quiescence_depth,
     [](int32_t v) { settings.quiescence_depth = static_cast<uint8_t>(v); }},
    {"--seed", -1, INT32_MAX, [](int32_t v) { settings.random_seed = v; }},
    {"--elo", lowest_elo, full_strength_elo,
     [](int32_t v) {
         settings.limit_strength = true;
         settings.uci_elo = v;
     }},
};

// Reads the command-line form of an engine option at argv[i] (a check's
// flag stands alone, any other takes the next argument) into the settings
// and moves i past it; false after printing the error.
bool scan_engine_option(zanthor::option_declaration const& option, int argc, char** argv, int& i) {
    std::string const arg = argv[i];
    zanthor::option_value value{option.command_line_value, {}};
    if (option.type != zanthor::option_type::check) {
        if (i + 1 >= argc) {
            std::cerr << "Missing argument to " << arg << std::endl;
            return false;
        }
        char const* const text = argv[i + 1];
        bool readable = true;
        if (option.type == zanthor::option_type::spin) {
            readable =
                read_value(text, value.number) && value.number >= option.min && value.number <= option.max;
        } else {
            readable = zanthor::read_option_value(option, text, value);
        }
        if (!readable) {
            std::cerr << "Invalid argument to " << arg << std::endl;
            return false;
        }
        ++i;
    }
    if (option.set) option.set(settings, value);
    ++i;
    return true;
}

// Scans the options into settings and finds the mode word. Returns false
// after printing the error when the command line is rejected, and after
// printing the usage for --help (help is then true).
// The bench and perft mode words alone may be followed by one argument,
// their depth.
bool scan_command_line(int argc, char** argv, std::string& mode, char const*& mode_argument, bool& help) {
    int i = 1;
    while (i < argc && argv[i][0] == '-') {
        std::string const arg = argv[i];
        bool matched = false;
        for (valued_option const& option : valued_options) {
            if (arg != option.name) continue;
            matched = true;
            if (i + 1 >= argc) {
                std::cerr << "Missing argument to " << arg << std::endl;
                return false;
            }
            int64_t value = 0;
            if (!read_value(argv[i + 1], value) || value < option.min || value > option.max) {
                std::cerr << "Invalid argument to " << arg << std::endl;
                return false;
            }
            option.set(static_cast<int32_t>(value));
            i += 2;
            break;
        }
        if (matched) continue;
        if (zanthor::option_declaration const* option = zanthor::find_command_line_option(arg)) {
            if (!scan_engine_option(*option, argc, argv, i)) return false;
        } else if (arg == "--logfile") {
            if (i + 1 >= argc) {
                std::cerr << "Missing argument to " << arg << std::endl;
                return false;
            }
            settings.logfile = argv[i + 1];
            i += 2;
        } else if (arg == "--help") {
            std::cout << usage_text << std::flush;
            help = true;
            return false;
        } else {
            std::cerr << "Unknown argument " << arg << std::endl;
            return false;
        }
    }
    bool const with_depth =
        argc - i == 2 && (std::string(argv[i]) == "bench" || std::string(argv[i]) == "perft");
    if (argc - i > 1 && !with_depth) {
        std::cerr << "Command needs to be passed last on command-line." << std::endl;
        return false;
    }
    mode = i < argc ? argv[i] : "";
    mode_argument = with_depth ? argv[i + 1] : nullptr;
    return true;
}

// Standard output refused a reply: the GUI has gone and nothing can reach
// it any more. The run ends here, from whichever thread wrote, searches and
// all; the log file already holds every byte written.
[[noreturn]] void end_without_gui() { std::_Exit(0); }

// Builds the global tables and settles the seed that the engines' and the
// modes' random sources start from: without a seed from the command line
// the clock gives one, which is printed so that the run can be repeated.
void init_tables() {
    if (settings.random_seed == -1) {
        uint64_t const seed = static_cast<uint64_t>(now());
        logger::write_line(std::cerr, "Random seed is " + std::to_string(seed));
        settings.random_seed = int64_t(seed);
    }
    init_global_tables();
}

// Runs the mode named by word; returns the exit status.
int run_mode(std::string const& word, char const* argument) {
    if (word == "auto") {
        auto_play();
    } else if (word == "perft") {
        // The depth after the mode word, else --depth, else every depth.
        int depth = settings.depth > 0 ? settings.depth : 999999;
        if (argument) {
            int64_t value = 0;
            // The range of --depth, which perft reads too.
            if (!read_value(argument, value) || value < 1 || value > max_search_depth) {
                logger::write_line(std::cerr, "Invalid perft depth: " + std::string(argument));
                return 1;
            }
            depth = int(value);
        }
        perft(depth);
    } else if (word == "test") {
        run_self_test();
    } else if (word == "tweakgen") {
        settings.depth = 6;
        engine generator(settings);
        generator.prepare();
        for (;;) generate_test_position(generator);
    } else if (word == "tweak") {
        run_tweak(uint64_t(settings.random_seed));
    } else if (word == "xboard") {
        run_xboard("");
    } else if (word == "uci") {
        run_uci(false);
    } else if (word == "bench") {
        return bench_mode(argument);
    } else if (!word.empty()) {
        logger::write_line(std::cerr, "Unknown command: " + word);
        return 1;
    } else {
        // No mode word: the first input line chooses the front end.
        std::string line;
        if (!read_protocol_line(std::cin, line)) {
            logger::write_line(std::cerr, "Could not read command");
            return 0;
        }
        if (line == "uci")
            run_uci(true);
        else
            run_xboard(line);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    // A closed pipe shows as a failed write, handled below, not as a signal.
    std::signal(SIGPIPE, SIG_IGN);

    if (argc > 0 && argv[0]) {
        std::string path = argv[0];
        // Started through the search path: the program's file itself says
        // where it lies, so that the book is found next to it and not in
        // whatever directory the GUI started it in.
        if (path.find('/') == std::string::npos) {
            char buffer[4096];
            ssize_t const length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
            path = length > 0 ? std::string(buffer, size_t(length)) : std::string();
        }
        std::size_t const slash = path.rfind('/');
        if (slash != std::string::npos) settings.program_directory = path.substr(0, slash + 1);
    }

    std::string mode;
    char const* mode_argument = nullptr;
    bool help = false;
    if (!scan_command_line(argc, argv, mode, mode_argument, help)) return help ? 0 : 1;

    std::streambuf* const saved_cerr = std::cerr.rdbuf();
    std::streambuf* const saved_cout = std::cout.rdbuf();
    int status;
    {
        logger::logbuf cerr_tee(saved_cerr, settings.logfile);
        logger::logbuf cout_tee(saved_cout, settings.logfile);
        std::cerr.rdbuf(&cerr_tee);
        std::cout.rdbuf(&cout_tee);
        cout_tee.on_failure(end_without_gui);

        logger::write_line(std::cerr, banner_text);
        if (int const error = cerr_tee.open_error())
            logger::write_line(std::cerr,
                               "Cannot open log file " + settings.logfile + ": " + std::strerror(error));
        init_tables();
        status = run_mode(mode, mode_argument);

        std::cout.flush();
        std::cerr.rdbuf(saved_cerr);
        std::cout.rdbuf(saved_cout);
    }
    return status;
}
