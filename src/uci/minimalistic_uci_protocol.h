// The UCI protocol layer: command parsing, connection state and reply lines.
#pragma once

#include <cstdint>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "util/clock.h"
#include "util/thread.h"

namespace zanthor::uci {

// timed: the search ends by its limits; infinite: it runs until "stop".
enum calculate_mode { timed = 0, infinite = 1 };

// The clocks named by a "go" command, indexed by colour (white 0, black 1);
// zero unless the command names them.
struct time_info {
    duration time[2] = {0, 0};
    duration increment[2] = {0, 0};
    int32_t moves_to_go = 0;  // moves until the next time control; 0: not named
    bool named = false;       // any of the clock values above was named
};

// The limits of a "go" command besides the clocks. A limit that is not named
// is 0 (the move time: not has_move_time); the first limit reached ends the
// search.
struct go_limits {
    bool has_move_time = false;
    duration move_time = 0;                 // "movetime"
    int32_t depth = 0;                      // "depth", plies
    int64_t nodes = 0;                      // "nodes"
    int32_t mate = 0;                       // "mate", moves
    std::vector<std::string> search_moves;  // "searchmoves": the only root moves to search
    bool ponder = false;                    // "ponder": think on the opponent's time until "ponderhit"
};

// Search progress as ordered (key, value) pairs, sent as one "info" line.
using info_list = std::vector<std::pair<std::string, std::string>>;

// One option as the "uci" handshake declares it.
struct option_info {
    enum kind { spin, check, button, string, combo };
    std::string name;
    kind type = spin;
    int64_t default_value = 0;  // check: 1 true, 0 false; unused for a button or a string
    int64_t min = 0;            // spin only
    int64_t max = 0;
    std::string default_text{};          // string and combo
    std::vector<std::string> choices{};  // combo only
};

// The declaration line of an option: "option name Hash type spin default 64
// min 1 max 1024", "option name Ponder type check default false", "option
// name Clear Hash type button", "option name BookFile type string default
// /path/opening_book.db" ("default <empty>" for an empty text), "option name
// Style type combo default Normal var Solid var Normal".
std::string option_line(option_info const& option);

class engine_interface;

// What the engine uses to talk to the graphical interface.
class gui_interface {
public:
    virtual void set_callbacks(engine_interface* callbacks) = 0;
    // Announces the chosen move; the ponder text, when not empty, is the
    // reply the engine expects.
    virtual void tell_best_move(std::string const& move_text, std::string const& ponder_text) = 0;
    virtual void tell_info(info_list const& info) = 0;
    virtual ~gui_interface() = default;
};

// What the protocol uses to drive the engine.
class engine_interface {
public:
    virtual void new_game() = 0;
    // An empty FEN text means the standard starting position.
    virtual void set_position(std::string const& fen) = 0;
    // Blank-separated moves played from the current position.
    virtual void make_moves(std::string const& moves) = 0;
    virtual void calculate(calculate_mode mode, time_info const& times, go_limits const& limits) = 0;
    virtual void stop() = 0;
    // The opponent played the move the running ponder search expected.
    virtual void ponder_hit() = 0;
    virtual void quit() = 0;
    // Brings the engine to the state its options ask for when it is idle
    // ("isready"); returns at once while it searches.
    virtual void get_ready() = 0;
    // The options in the order the handshake declares them.
    virtual std::vector<option_info> options() = 0;
    // Sets an option by name (compared without regard to case); value is
    // empty when none was given. Errors go to the diagnostic stream.
    virtual void set_option(std::string const& name, std::string const& value) = 0;
    virtual std::string name() = 0;
    virtual std::string author() = 0;
    virtual ~engine_interface() = default;
};

// Reads UCI command lines, keeps the connection state and writes the replies.
// Reply lines may come from the command thread and from the engine's worker
// at the same time; each is written whole and flushed under one lock shared
// by every protocol object, so lines never mix. Diagnostics go to the
// diagnostic stream, one whole line per write.
class minimalistic_uci_protocol : public gui_interface {
public:
    explicit minimalistic_uci_protocol(std::ostream& out = std::cout, std::ostream& diagnostics = std::cerr)
        : out_(out), diagnostics_(diagnostics) {}

    void set_callbacks(engine_interface* callbacks) override { callbacks_ = callbacks; }
    void tell_best_move(std::string const& move_text, std::string const& ponder_text) override;
    void tell_info(info_list const& info) override;

    // Answers the "uci" handshake with the engine's name and author, its
    // options and "uciok".
    void init();
    // Executes one input line (exact comparisons; the reader has dropped a
    // trailing carriage return).
    void handle_command(std::string const& line);
    bool is_connected() const { return connected; }
    // True once "quit" was read: the command loop ends.
    bool quit_requested() const { return quitting; }

private:
    void handle_connected_command(std::string const& line);
    void handle_position(std::string const& args);
    void handle_go(std::string const& args);
    void handle_setoption(std::string const& args);
    // Writes one line and a newline to standard output at once, flushed.
    void write_line(std::string const& line);
    void report(std::string const& line);

    engine_interface* callbacks_ = nullptr;
    bool connected = false;
    bool quitting = false;
    std::ostream& out_;
    std::ostream& diagnostics_;

    static mutex output_lock;
};

}  // namespace zanthor::uci
