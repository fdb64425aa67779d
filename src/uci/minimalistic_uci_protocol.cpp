// The UCI protocol layer: the command tables, "position" and "go" parsing, reply lines.
#include "uci/minimalistic_uci_protocol.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <limits>
#include <sstream>

#include "util/logger.h"

namespace zanthor::uci {

mutex minimalistic_uci_protocol::output_lock;

void minimalistic_uci_protocol::write_line(std::string const& line) {
    scoped_lock lock(output_lock);
    logger::write_line(out_, line);
}

void minimalistic_uci_protocol::report(std::string const& line) { logger::write_line(diagnostics_, line); }

void minimalistic_uci_protocol::init() {
    assert(callbacks_ && "callbacks not set");
    write_line("id name " + callbacks_->name());
    write_line("id author " + callbacks_->author());
    write_line("uciok");
    connected = true;
}

void minimalistic_uci_protocol::tell_best_move(std::string const& move_text) {
    write_line("bestmove " + move_text);
}

void minimalistic_uci_protocol::tell_info(info_list const& info) {
    std::string line = "info ";
    for (auto const& [key, value] : info) line += key + ' ' + value + ' ';
    write_line(line);
}

void minimalistic_uci_protocol::handle_command(std::string const& line) {
    if (connected) {
        handle_connected_command(line);
    } else if (line == "uci") {
        init();
    } else {
        report("unknown command when not connected: " + line);
    }
}

void minimalistic_uci_protocol::handle_connected_command(std::string const& line) {
    if (line == "isready") {
        write_line("readyok");
    } else if (line == "quit") {
        callbacks_->quit();
        connected = false;
    } else if (line == "stop") {
        callbacks_->stop();
    } else if (line == "ucinewgame") {
        callbacks_->new_game();
    } else if (line.compare(0, 9, "position ") == 0) {
        handle_position(line.substr(9));
    } else if (line.compare(0, 3, "go ") == 0) {
        handle_go(line.substr(3));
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

// Reads the four clock values; any other word is skipped, and a value that
// is not a number counts as 0 and ends the reading.
void minimalistic_uci_protocol::handle_go(std::string const& args) {
    calculate_mode const mode = args.find("infinite") != std::string::npos ? infinite : timed;
    time_info times;
    std::istringstream words(args);
    std::string word;
    while (words >> word) {
        duration* field = nullptr;
        if (word == "wtime")
            field = &times.time[0];
        else if (word == "btime")
            field = &times.time[1];
        else if (word == "winc")
            field = &times.increment[0];
        else if (word == "binc")
            field = &times.increment[1];
        if (!field) continue;
        int64_t milliseconds = 0;
        if (!(words >> milliseconds)) {
            *field = 0;
            break;
        }
        // Keep the conversion to microseconds inside 64 bits.
        constexpr int64_t largest = std::numeric_limits<int64_t>::max() / 1000;
        if (milliseconds > largest) milliseconds = largest;
        if (milliseconds < -largest) milliseconds = -largest;
        *field = from_milliseconds(milliseconds);
    }
    callbacks_->calculate(mode, times);
}

}  // namespace zanthor::uci
