// The UCI engine: the game record, the opening book and the search worker.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/engine_settings.h"
#include "search/calc_manager.h"
#include "search/pv_node.h"
#include "uci/minimalistic_uci_protocol.h"

namespace zanthor::uci {

// The score pair of an "info" line: ("score mate", moves to mate, negative
// when the engine is mated) for mate scores, else ("score cp", evaluation).
std::pair<std::string, std::string> score_info(int evaluation);

// The handshake's option declarations, with the values the settings hold as
// their defaults.
std::vector<option_info> option_declarations(settings_record const& values);

// The "info" pairs of a search line: depth, seldepth, multipv (only when
// several lines are shown), nodes, the score (with "lowerbound" or
// "upperbound" after it for a bound), time, nps, hashfull (thousandths) and
// the variation text.
info_list line_info(search_line const& line, int hash_permille, std::string const& variation);

// The "info" pairs of a progress report: depth, seldepth, currmove and
// currmovenumber (while a root move is being searched), nodes, time, nps
// and hashfull.
info_list progress_info(search_progress const& progress, int hash_permille);

// The engine side of the UCI protocol. Keeps the game record, answers from
// the opening book while the game is young and otherwise hands the search to
// its own worker thread, which reports through the gui_interface. Searches
// asked for while one runs wait their turn, each answered by one "bestmove";
// beyond a few waiting ones a new one is answered at once, still in turn.
// A refused position leaves the game record as it was.
// Options that change the table or the worker pool take effect when the
// engine is idle: at "isready" or before a search. Every operation forwards
// to the implementation, which lives in the source file.
class zanthor_uci : public engine_interface {
public:
    // Opens the book and starts the worker thread, which waits for work.
    explicit zanthor_uci(std::shared_ptr<gui_interface> gui);
    // Stops a running search, ends the worker thread and joins it.
    ~zanthor_uci() override;
    zanthor_uci(zanthor_uci const&) = delete;
    zanthor_uci& operator=(zanthor_uci const&) = delete;

    void new_game() override;
    void set_position(std::string const& fen) override;
    void make_moves(std::string const& moves) override;
    void calculate(calculate_mode mode, time_info const& times, go_limits const& limits) override;
    void stop() override;
    void ponder_hit() override;
    void quit() override;
    void get_ready() override;
    std::vector<option_info> options() override;
    void set_option(std::string const& name, std::string const& value) override;
    std::string name() override;
    std::string author() override;

    class impl;

private:
    std::shared_ptr<impl> impl_;
};

}  // namespace zanthor::uci
