// The xboard command loop.
#include "xboard/run_xboard.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>

#include "board/fen.h"
#include "board/notation.h"
#include "board/zobrist.h"
#include "engine/engine_options.h"
#include "eval/diagnostics.h"
#include "movegen/legal_moves.h"
#include "movegen/move_parser.h"
#include "movegen/see.h"
#include "shell/settings.h"
#include "util/logger.h"
#include "util/protocol_line.h"
#include "xboard/xboard_options.h"
#include "xboard/xboard_thread.h"

namespace {

void reply(std::string const& text) { logger::write_line(std::cout, text); }

// The text without the blanks and tabs at its end.
std::string without_trailing_blanks(std::string const& text) {
    size_t const end = text.find_last_not_of(" \t");
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

// Reads the whole argument text as a decimal integer, "-" allowed; false
// for any other text and for values beyond 64 bits.
bool read_integer(std::string const& args, int64_t& value) {
    std::string const text = without_trailing_blanks(args);
    char const* const end = text.data() + text.size();
    auto const [stop, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && stop == end;
}

// Reads the whole argument text as a positive number of seconds with an
// optional decimal fraction (microseconds at most). Like the clocks of
// "level", values beyond a million minutes are held there.
bool read_seconds(std::string const& args, duration& value) {
    std::string const text = without_trailing_blanks(args);
    constexpr int64_t largest_seconds = 60000000;
    auto is_digit = [&](size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
    int64_t seconds = 0;
    duration fraction = 0;
    size_t i = 0, digits = 0;
    for (; is_digit(i); ++i, ++digits) seconds = std::min(largest_seconds, seconds * 10 + (text[i] - '0'));
    if (i < text.size() && text[i] == '.') {
        duration place = 100000;
        for (++i; is_digit(i); ++i, ++digits, place /= 10) fraction += (text[i] - '0') * place;
    }
    duration const total = seconds * 1000000 + fraction;
    if (i != text.size() || digits == 0 || total <= 0) return false;
    value = total;
    return true;
}

// Reads the argument of "memory" or "cores" as the value of the option
// the command sets (Hash, Threads) into the pending settings; false, after
// the error reply, when the option does not accept it.
bool note_setting(xboard_state& s, std::string const& word, std::string const& args) {
    zanthor::option_declaration const* option = zanthor::find_xboard_command_option(word);
    zanthor::option_value value;
    if (!option || !zanthor::read_option_value(*option, without_trailing_blanks(args), value)) {
        reply("Error (bad command): Not a valid " + word + " command");
        return false;
    }
    (word == "cores" ? s.pending_cores : s.pending_memory) = int32_t(value.number);
    return true;
}

// Applies the pending "memory" and "cores" after stop(), without the
// front-end lock: the worker pool is ended first, so that no job touches the
// table while it is mapped anew, and built again with the new thread count.
void apply_pending_settings(xboard_thread& t, xboard_state& s) {
    int32_t const cores = s.pending_cores;
    int32_t const memory = s.pending_memory;
    s.pending_cores = s.pending_memory = 0;
    bool const new_cores = cores != 0 && cores != s.eng.settings().thread_count;
    bool const new_memory = memory != 0;
    if (!new_cores && !new_memory) return;
    t.rebuild_workers([&] {
        if (new_cores) {
            s.eng.settings().thread_count = cores;
            logger::write_line(std::cerr, "Worker threads: " + std::to_string(cores));
        }
        if (new_memory) resize_table(s, memory);
    });
}

// Reads "MPS BASE INC" with BASE as minutes or minutes:seconds.
bool parse_level(std::string const& args, int64_t& moves_per_control, duration& base, duration& increment) {
    std::istringstream in(args);
    std::string base_text, inc_text, rest;
    if (!(in >> moves_per_control >> base_text >> inc_text) || in >> rest) return false;
    // The increment is in seconds, with a fraction at fast controls (0.05).
    duration inc_time = 0;
    if (inc_text != "0" && !read_seconds(inc_text, inc_time)) return false;
    // Clocks beyond a million minutes mean no limit in practice; holding
    // the numbers there keeps every product below in 64 bits.
    constexpr uint64_t largest = 1000000;
    size_t i = 0;
    auto read_number = [&](uint64_t& value) {
        size_t const begin = i;
        value = 0;
        while (i < base_text.size() && base_text[i] >= '0' && base_text[i] <= '9') {
            value = std::min(largest, value * 10 + static_cast<uint64_t>(base_text[i++] - '0'));
        }
        return i > begin;
    };
    uint64_t minutes = 0, seconds = 0;
    if (!read_number(minutes)) return false;
    if (i < base_text.size()) {
        if (base_text[i] != ':') return false;
        ++i;
        if (!read_number(seconds) || i != base_text.size()) return false;
    }
    base = static_cast<duration>(minutes) * 60000000 + static_cast<duration>(seconds) * 1000000;
    increment = inc_time;
    return true;
}

// "option NAME=VALUE" for the options the features declare: sets the
// option and opens the book anew when it asks for that; false, after the
// error reply, for any other name or a value out of range.
bool set_option(xboard_state& s, std::string const& args) {
    zanthor::option_value value;
    zanthor::option_declaration const* option = read_xboard_option(args, value);
    if (!option) {
        reply("Error (bad command): Not a valid option command: option " + args);
        return false;
    }
    if (option->set) option->set(s.eng.settings(), value);
    if (option->effect == zanthor::option_effect::reopens_book && s.eng.settings().use_book)
        s.book->open(s.eng.book_path());
    return true;
}

std::string legal_move_listing(xboard_state const& s) {
    std::string text = "Possible moves:";
    for (move_info const& m : legal_move_list(s.game.pos, s.game.side)) text += "\n " + move_to_string(m.mv);
    return text;
}

// Restarts analysis on the current position when analysing.
void resume_analysis(xboard_thread& t, xboard_state& s) {
    if (s.mode == mode_analyze) t.start_analysis();
}

// "new" and "setboard": a new game from the starting position or from the
// given one; analysis goes on when it was running.
void start_new_game(xboard_thread& t, xboard_state& s, position const* from, color side) {
    xboard_mode const previous = s.mode;
    reset_game(s);
    if (from) s.game.start(*from, side, s.game.ply, false);
    if (previous == mode_analyze) {
        s.mode = mode_analyze;
        t.start_analysis();
    }
}

// The features the engine declares, with the table set up in between:
// "done=0" makes the GUI wait for "done=1", so the set-up is paid before any
// clock starts.
void announce_features(xboard_state& s) {
    reply("feature done=0");
    reply("feature analyze=1");
    reply("feature myname=\"Zanthor\"");
    reply("feature setboard=1");
    reply("feature sigint=0");
    reply("feature variants=\"normal\"");
    reply("feature ping=1");
    reply("feature memory=1");
    reply("feature smp=1");
    reply("feature usermove=1");
    reply("feature nps=0");
    for (std::string const& feature : option_features(s.eng.settings())) reply(feature);
    prepare_table(s);
    reply("feature done=1");
}

// "bk": the book's moves for the position, each line beginning with a
// blank, then an empty line.
void reply_book_moves(xboard_state& s) {
    std::vector<book_entry> entries;
    if (s.eng.settings().use_book)
        entries = s.game.in_book ? s.book->lookup_by_moves(s.game.pos, s.game.side, s.move_history)
                                 : s.book->lookup_by_hash(s.game.pos, s.game.side);
    if (entries.empty()) reply(" no book moves");
    for (book_entry const& e : entries)
        reply(" " + move_to_coordinates(e.mv) + " " + std::to_string(e.folded_forecast));
    reply("");
}

// What the command loop does with a line after execute_beside_search.
enum class beside_result {
    done,         // executed; a running search goes on
    ponder_hit,   // the expected reply: the ponder search goes on as the engine's think
    status_line,  // "." during analysis: the status line, read without the lock
    stop_first,   // changes the game: stop the search, then execute()
};

// Executes, with the lock held and beside a running search, every command
// that leaves the game alone: replies, settings for the next search, clock
// values, and text that is neither a command nor a legal move (with its
// error reply). A move that the running ponder search expected is taken
// over by it.
beside_result execute_beside_search(xboard_thread& t, xboard_state& s, std::string const& line,
                                    std::string const& word, std::string const& args, timestamp read_time) {
    if (word == "hard") {
        s.eng.settings().ponder = true;
    } else if (word == "easy") {
        if (t.pondering()) return beside_result::stop_first;
        s.eng.settings().ponder = false;
    } else if (word == ".") {
        // The status line of the analysis; nothing otherwise.
        if (t.analysing()) return beside_result::status_line;
    } else if (word == "?") {
        if (!t.move_now()) reply("Error (command not legal now): ?");
    } else if (word == "ping") {
        // Every earlier command has been executed; a search it started goes on.
        int64_t number = 0;
        if (read_integer(args, number))
            reply("pong " + without_trailing_blanks(args));
        else
            reply("Error (bad command): Not a valid ping command");
    } else if (word == "hint") {
        move const m = t.hint(s.game.pos, s.game.side);
        if (m.piece != none) reply("Hint: " + move_to_coordinates(m));
    } else if (word == "xboard") {
        reply("");
    } else if (word == "protover") {
        announce_features(s);
    } else if (word == "draw" || word == "name" || word == "rating" || word == "ics" || word == "random" ||
               word == "accepted" || word == "rejected" || word == "computer" || word == "otim") {
        // Nothing to do: draw offers are declined by silence.
    } else if (word == "post" || word == "nopost") {
        s.post = word == "post";
    } else if (word == "time") {
        std::istringstream in(args);
        int64_t centiseconds = 0;
        // (Held to a range whose microseconds fit in 64 bits.)
        constexpr int64_t largest_centiseconds = duration_max / 10000;
        if (in >> centiseconds)
            s.clock.time_remaining =
                from_milliseconds(std::clamp(centiseconds, -largest_centiseconds, largest_centiseconds) * 10);
        else
            reply("Error (bad command): Not a valid time command");
    } else if (word == "level") {
        int64_t moves_per_control = 0;
        duration base = 0, increment = 0;
        if (parse_level(args, moves_per_control, base, increment)) {
            apply_level(s.clock, s.game.side, base, moves_per_control, increment);
            s.move_time = 0;
        } else {
            reply("Error (bad command): Not a valid level command");
        }
    } else if (word == "st") {
        duration move_time = 0;
        if (read_seconds(args, move_time))
            s.move_time = move_time;
        else
            reply("Error (bad command): Not a valid st command");
    } else if (word == "sd") {
        // Depths beyond the search's deepest iteration are held there by the search.
        int64_t depth = 0;
        if (read_integer(args, depth) && depth >= 1)
            s.depth_limit = int(std::min<int64_t>(depth, INT32_MAX));
        else
            reply("Error (bad command): Not a valid sd command");
    } else if (word == "bk") {
        reply_book_moves(s);
    } else if (word == "option") {
        // Analysis restarts with a new setting it shows; any other search
        // keeps its own, and the next one uses it. A refused option changes
        // nothing, so it does not stop the analysis either.
        zanthor::option_value value;
        zanthor::option_declaration const* option = read_xboard_option(args, value);
        if (option && t.analysing() && option->effect != zanthor::option_effect::none)
            return beside_result::stop_first;
        set_option(s, args);
    } else if (word == "~moves") {
        reply(legal_move_listing(s));
    } else if (word == "~fen") {
        reply(position_to_fen(s.game.pos, s.game.side));
    } else if (word == "~score") {
        reply(explain_eval(s.game.pos, s.game.side));
    } else if (word == "~hash") {
        reply(std::to_string(get_zobrist_hash(s.game.pos)));
    } else if (word == "~see") {
        move m;
        if (parse_move(s.game.pos, s.game.side, args, m, true)) {
            if (m.captured_piece != none)
                reply("See score: " + std::to_string(static_exchange_evaluation(s.game.pos, s.game.side, m)));
            else
                logger::write_line(std::cerr, "Not a capture move");
        }
    } else if (word == "go" && t.searching_own_move()) {
        // Already thinking about the side to move.
    } else if (word == "quit" || word == "new" || word == "force" || word == "white" || word == "black" ||
               word == "undo" || word == "remove" || word == "result" || word == "setboard" || word == "go" ||
               word == "analyze" || word == "exit" || word == "memory" || word == "cores") {
        return beside_result::stop_first;
    } else {
        // A move ("usermove" names it), or text that is none: the reader's
        // error reply, and the game stays as it is.
        std::string const text = word == "usermove" ? without_trailing_blanks(args) : line;
        if (text.empty()) {
            reply("Error (bad command): Not a valid usermove command");
            return beside_result::done;
        }
        move m;
        if (!parse_move(s.game.pos, s.game.side, text, m, false)) {
            parse_move(s.game.pos, s.game.side, text, m, true);
            return beside_result::done;
        }
        if (t.ponder_hit(m, read_time)) return beside_result::ponder_hit;
        return beside_result::stop_first;
    }
    return beside_result::done;
}

// Executes a command that changes the game, with the search stopped and the
// lock held. Returns false for "quit".
bool execute(xboard_thread& t, xboard_state& s, std::string const& line, std::string const& word,
             std::string const& args, timestamp read_time) {
    if (word == "quit") {
        return false;
    } else if (word == "result") {
        // The game is over: nothing more to think about.
    } else if (word == "easy") {
        s.eng.settings().ponder = false;
    } else if (word == "new") {
        s.depth_limit = 0;
        prepare_table(s);
        start_new_game(t, s, nullptr, white);
    } else if (word == "force") {
        s.mode = mode_force;
    } else if (word == "white" || word == "black") {
        s.game.side = word == "white" ? white : black;
        s.engine_side = opponent(s.game.side);
    } else if (word == "undo" || word == "remove") {
        if (undo_moves(s, word == "undo" ? 1 : 2))
            resume_analysis(t, s);
        else
            reply("Error (command not legal now): " + word);
    } else if (word == "memory" || word == "cores") {
        // Applied before this command ran; analysis goes on with the new tables.
        resume_analysis(t, s);
    } else if (word == "option") {
        // Analysis goes on with the new setting.
        if (set_option(s, args)) resume_analysis(t, s);
    } else if (word == "go") {
        s.mode = mode_play;
        s.engine_side = s.game.side;
        think(t, s, read_time);
    } else if (word == "analyze") {
        s.mode = mode_analyze;
        prepare_table(s);
        t.start_analysis();
    } else if (word == "exit") {
        s.mode = mode_play;
        s.clock.thinks_since_level = 0;
    } else if (word == "setboard") {
        position p;
        color side = white;
        std::string error;
        if (!parse_fen(args, p, side, &error)) {
            reply("Error (bad command): Not a valid FEN position: " + error);
        } else {
            start_new_game(t, s, &p, side);
        }
    } else {
        move m;
        if (parse_move(s.game.pos, s.game.side, word == "usermove" ? without_trailing_blanks(args) : line, m,
                       true)) {
            record_move(s, m);
            if (s.mode == mode_play && s.game.side == s.engine_side)
                think(t, s, read_time);
            else
                resume_analysis(t, s);
        }
    }
    return true;
}

}  // namespace

void run_xboard(std::string const& first_line) {
    if (settings.depth == -1) settings.depth = max_search_depth;
    xboard_state state;
    reset_game(state);
    xboard_thread search_thread(state);

    std::string line = first_line;
    bool first = !first_line.empty();
    for (;;) {
        if (!first && !read_protocol_line(std::cin, line)) {
            logger::write_line(std::cerr, "EOF");
            break;
        }
        first = false;
        timestamp const read_time = now();
        if (line.empty()) continue;
        size_t const blank = line.find(' ');
        std::string const word = line.substr(0, blank);
        std::string const args = blank == std::string::npos ? std::string() : line.substr(blank + 1);
        logger::log_input_line(line);

        beside_result result;
        {
            scoped_lock guard(search_thread.lock);
            result = execute_beside_search(search_thread, state, line, word, args, read_time);
            // "memory" and "cores" wait until the engine's own move is found;
            // any later command that stops the search applies them.
            if (result == beside_result::stop_first && (word == "memory" || word == "cores")) {
                if (!note_setting(state, word, args) || search_thread.searching_own_move())
                    result = beside_result::done;
            }
        }
        // Without the lock: the manager takes the pool mutex, under which
        // the workers report (and take the lock).
        if (result == beside_result::ponder_hit) search_thread.limits_changed();
        if (result == beside_result::status_line) {
            std::string const status = search_thread.status_line();
            if (!status.empty()) reply(status);
        }
        if (result != beside_result::stop_first) continue;
        search_thread.stop();
        // The search thread has ended, so nothing else reads the record. The
        // pool is rebuilt without the front-end lock: its workers report
        // (and take that lock) while holding the pool mutex.
        apply_pending_settings(search_thread, state);
        scoped_lock guard(search_thread.lock);
        if (!execute(search_thread, state, line, word, args, read_time)) break;
    }
    search_thread.stop();
}
