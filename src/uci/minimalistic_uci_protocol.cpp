// The UCI protocol layer: the command tables, "position", "go" and "setoption" parsing, reply lines.
#include "uci/minimalistic_uci_protocol.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <limits>
#include <sstream>

#include "util/logger.h"

namespace zanthor::uci {

namespace {

// The words of a "go" command that are followed by a number.
enum class go_number { none, wtime, btime, winc, binc, movestogo, movetime, depth, nodes, mate };

go_number go_number_word(std::string const& word) {
    static std::pair<char const*, go_number> const words[] = {
        {"wtime", go_number::wtime}, {"btime", go_number::btime},         {"winc", go_number::winc},
        {"binc", go_number::binc},   {"movestogo", go_number::movestogo}, {"movetime", go_number::movetime},
        {"depth", go_number::depth}, {"nodes", go_number::nodes},         {"mate", go_number::mate},
    };
    for (auto const& [text, kind] : words)
        if (word == text) return kind;
    return go_number::none;
}

// Milliseconds as a duration, held where the conversion to microseconds
// stays inside 64 bits.
duration milliseconds_to_duration(int64_t milliseconds) {
    constexpr int64_t largest = std::numeric_limits<int64_t>::max() / 1000;
    return from_milliseconds(std::clamp(milliseconds, -largest, largest));
}

int32_t to_int32(int64_t value) {
    return int32_t(
        std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Stores the number of a "go" word into the command's records.
void store_go_number(go_number kind, int64_t value, time_info& times, go_limits& limits) {
    switch (kind) {
        case go_number::wtime:
            times.time[0] = milliseconds_to_duration(value);
            break;
        case go_number::btime:
            times.time[1] = milliseconds_to_duration(value);
            break;
        case go_number::winc:
            times.increment[0] = milliseconds_to_duration(value);
            break;
        case go_number::binc:
            times.increment[1] = milliseconds_to_duration(value);
            break;
        case go_number::movestogo:
            times.moves_to_go = std::max(0, to_int32(value));
            break;
        case go_number::movetime:
            limits.has_move_time = true;
            limits.move_time = milliseconds_to_duration(value);
            break;
        case go_number::depth:
            limits.depth = to_int32(value);
            break;
        case go_number::nodes:
            limits.nodes = value;
            break;
        case go_number::mate:
            limits.mate = to_int32(value);
            break;
        case go_number::none:
            break;
    }
    if (kind == go_number::wtime || kind == go_number::btime || kind == go_number::winc ||
        kind == go_number::binc || kind == go_number::movestogo)
        times.named = true;
}

}  // namespace

mutex minimalistic_uci_protocol::output_lock;

std::string option_line(option_info const& option) {
    std::string line = "option name " + option.name + " type ";
    switch (option.type) {
        case option_info::spin:
            line += "spin default " + std::to_string(option.default_value) + " min " +
                    std::to_string(option.min) + " max " + std::to_string(option.max);
            break;
        case option_info::check:
            line += option.default_value ? "check default true" : "check default false";
            break;
        case option_info::button:
            line += "button";
            break;
        case option_info::string:
            line += "string default " + (option.default_text.empty() ? "<empty>" : option.default_text);
            break;
        case option_info::combo:
            line += "combo default " + option.default_text;
            for (std::string const& choice : option.choices) line += " var " + choice;
            break;
    }
    return line;
}

void minimalistic_uci_protocol::write_line(std::string const& line) {
    scoped_lock lock(output_lock);
    logger::write_line(out_, line);
}

void minimalistic_uci_protocol::report(std::string const& line) { logger::write_line(diagnostics_, line); }

void minimalistic_uci_protocol::init() {
    assert(callbacks_ && "callbacks not set");
    write_line("id name " + callbacks_->name());
    write_line("id author " + callbacks_->author());
    for (option_info const& option : callbacks_->options()) write_line(option_line(option));
    write_line("uciok");
    connected = true;
}

void minimalistic_uci_protocol::tell_best_move(std::string const& move_text, std::string const& ponder_text) {
    write_line(ponder_text.empty() ? "bestmove " + move_text
                                   : "bestmove " + move_text + " ponder " + ponder_text);
}

void minimalistic_uci_protocol::tell_info(info_list const& info) {
    std::string line = "info ";
    for (auto const& [key, value] : info) line += key + ' ' + value + ' ';
    write_line(line);
}

void minimalistic_uci_protocol::handle_command(std::string const& line) {
    if (line == "quit") {
        // Ends the program in either state; the engine stops its search.
        callbacks_->quit();
        connected = false;
        quitting = true;
    } else if (connected) {
        handle_connected_command(line);
    } else if (line == "uci") {
        init();
    } else {
        report("unknown command when not connected: " + line);
    }
}

void minimalistic_uci_protocol::handle_connected_command(std::string const& line) {
    if (line == "isready") {
        callbacks_->get_ready();
        write_line("readyok");
    } else if (line == "stop") {
        callbacks_->stop();
    } else if (line == "ponderhit") {
        callbacks_->ponder_hit();
    } else if (line == "ucinewgame") {
        callbacks_->new_game();
    } else if (line.compare(0, 9, "position ") == 0) {
        handle_position(line.substr(9));
    } else if (line == "go") {
        handle_go("");
    } else if (line.compare(0, 3, "go ") == 0) {
        handle_go(line.substr(3));
    } else if (line.compare(0, 10, "setoption ") == 0) {
        handle_setoption(line.substr(10));
    } else if (line == "debug" || line == "debug on" || line == "debug off" || line == "register" ||
               line.compare(0, 9, "register ") == 0) {
        // Nothing to switch or register: accepted without a reply.
    } else {
        report("unknown command when connected: " + line);
    }
}

// "fen <text> [moves ...]", "startpos [moves ...]"; the moves are played
// even when the position part is not understood.
void minimalistic_uci_protocol::handle_position(std::string const& args) {
    std::size_t const moves_at = args.find("moves ");
    if (args.compare(0, 3, "fen") == 0) {
        std::size_t const begin = std::min<std::size_t>(4, args.size());
        std::size_t const end = moves_at == std::string::npos ? args.size() : moves_at;
        std::string const fen = end > begin ? args.substr(begin, end - begin) : std::string();
        // An empty text would name the starting position; with no FEN at
        // all the position is refused like an unreadable one and kept.
        if (fen.empty()) {
            report("failed to set position");
        } else {
            callbacks_->set_position(fen);
        }
    } else if (args.compare(0, 8, "startpos") == 0) {
        callbacks_->set_position("");
    } else {
        report("unknown parameter with position command: " + args);
    }
    if (moves_at != std::string::npos) callbacks_->make_moves(args.substr(moves_at + 6));
}

// Reads the clocks and limits. Words after "searchmoves" up to the next
// keyword are moves; other words are skipped, and a value that is not a
// number counts as 0 and ends the reading. Without any limit the search
// runs until "stop".
void minimalistic_uci_protocol::handle_go(std::string const& args) {
    calculate_mode mode = args.find("infinite") != std::string::npos ? infinite : timed;
    time_info times;
    go_limits limits;
    std::istringstream words(args);
    std::string word;
    bool in_search_moves = false;
    while (words >> word) {
        go_number const kind = go_number_word(word);
        if (word == "searchmoves" || word == "ponder" || word == "infinite" || kind != go_number::none) {
            in_search_moves = word == "searchmoves";
            limits.ponder = limits.ponder || word == "ponder";
        } else if (in_search_moves) {
            limits.search_moves.push_back(word);
        }
        if (kind == go_number::none) continue;
        int64_t value = 0;
        bool const readable = static_cast<bool>(words >> value);
        store_go_number(kind, readable ? value : 0, times, limits);
        if (!readable) break;
    }
    if (!times.named && !limits.has_move_time && limits.depth <= 0 && limits.nodes <= 0 && limits.mate <= 0)
        mode = infinite;
    callbacks_->calculate(mode, times, limits);
}

// "name <id> [value <x>]": the name runs up to the word "value" (blank runs
// inside it become one blank), the value is the rest of the line.
void minimalistic_uci_protocol::handle_setoption(std::string const& args) {
    std::istringstream words(args);
    std::string word;
    if (!(words >> word) || word != "name") {
        report("invalid setoption command: setoption " + args);
        return;
    }
    std::string name;
    std::string value;
    while (words >> word) {
        if (word == "value") {
            std::getline(words >> std::ws, value);
            value.erase(value.find_last_not_of(" \t") + 1);
            break;
        }
        name += name.empty() ? word : " " + word;
    }
    if (name.empty()) {
        report("invalid setoption command: setoption " + args);
        return;
    }
    callbacks_->set_option(name, value);
}

}  // namespace zanthor::uci
