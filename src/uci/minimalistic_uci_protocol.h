// The UCI protocol layer: command parsing, connection state and reply lines.
#pragma once

#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "util/clock.h"
#include "util/thread.h"

namespace zanthor::uci {

enum calculate_mode { timed = 0, infinite = 1 };

// The clocks named by a "go" command, indexed by colour (white 0, black 1);
// zero unless the command names them.
struct time_info {
    duration time[2] = {0, 0};
    duration increment[2] = {0, 0};
};

// Search progress as ordered (key, value) pairs, sent as one "info" line.
using info_list = std::vector<std::pair<std::string, std::string>>;

class engine_interface;

// What the engine uses to talk to the graphical interface.
class gui_interface {
public:
    virtual void set_callbacks(engine_interface* callbacks) = 0;
    virtual void tell_best_move(std::string const& move_text) = 0;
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
    virtual void calculate(calculate_mode mode, time_info const& times) = 0;
    virtual void stop() = 0;
    virtual void quit() = 0;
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
    void tell_best_move(std::string const& move_text) override;
    void tell_info(info_list const& info) override;

    // Answers the "uci" handshake with the engine's name and author and "uciok".
    void init();
    // Executes one input line as it was read (no trimming, exact comparisons).
    void handle_command(std::string const& line);
    bool is_connected() const { return connected; }

private:
    void handle_connected_command(std::string const& line);
    void handle_position(std::string const& args);
    void handle_go(std::string const& args);
    // Writes one line and a newline to standard output at once, flushed.
    void write_line(std::string const& line);
    void report(std::string const& line);

    engine_interface* callbacks_ = nullptr;
    bool connected = false;
    std::ostream& out_;
    std::ostream& diagnostics_;

    static mutex output_lock;
};

}  // namespace zanthor::uci
