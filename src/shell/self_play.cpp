// Self-play modes: a game against itself and the tuning test-position generator.
#include "shell/self_play.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>

#include "board/fen.h"
#include "board/notation.h"
#include "board/position.h"
#include "engine/engine.h"
#include "movegen/legal_moves.h"
#include "movegen/move_parser.h"
#include "search/calc_manager.h"
#include "search/game_record.h"
#include "search/search_statistics.h"
#include "search/transposition_table.h"
#include "shell/settings.h"
#include "util/clock.h"
#include "util/logger.h"
#include "util/random.h"

namespace {

constexpr duration auto_move_time = 90000000;  // 90 s per move
constexpr duration test_position_move_time = 0;
constexpr int16_t auto_default_depth = 8;
constexpr int random_opening_plies = 10;
constexpr int max_reversible_plies = 110;

// Begins a game from the starting position; self-play uses no book.
void start_game(game_record& g) {
    position start;
    init_board(start);
    g.start(start, white, 0, false);
}

// Plays a move of the side to move. An illegal move, or more reversible
// plies than the game may last, ends the process with status 1.
void play_move(game_record& g, move const& m, bool show_base_eval) {
    if (!is_valid_move(g.pos, m, g.side)) {
        logger::write_line(std::cerr, "\nNOT A VALID MOVE");
        std::exit(1);
    }
    g.play(m);
    if (show_base_eval) {
        std::ostringstream line;
        line << "Base evaluation (for white): " << g.pos.base_eval << " centipawns";
        logger::write_line(std::cerr, line.str());
    }
    if (g.seen.count > max_reversible_plies) {
        logger::write_line(std::cerr, "DRAW");
        std::exit(1);
    }
}

// The move line of the auto mode: white's moves carry the move number.
std::string auto_move_line(int number, color side, move const& m) {
    std::ostringstream line;
    if (side == white) line << std::setw(3) << number << '.';
    line << ' ' << move_to_string(m);
    return line.str();
}

// The node statistics of the whole auto game, formatted with loc.
std::string format_game_statistics(calc_totals const& totals, std::locale const& loc) {
    std::ostringstream out;
    out.imbue(loc);
    uint64_t const total = totals.full_width_nodes + totals.quiescence_nodes;
    out << "\nNode stats:\n";
    out << "  Total:            " << std::setw(14) << total << '\n';
    out << "  Full-width:       " << std::setw(14) << totals.full_width_nodes << '\n';
    out << "  Quiescence:       " << std::setw(14) << totals.quiescence_nodes << '\n';
    if (total != 0) {
        if (totals.time != 0)
            out << "  Nodes per second: " << std::setw(14)
                << uint64_t(scale(int64_t(total), 1000000, totals.time)) << '\n';
        out << "  Time per node:    " << std::setw(11) << uint64_t(scale(totals.time, 1000, int64_t(total)))
            << " ns\n";
    }
    out << '\n';
    return out.str();
}

// Writes the end of a game that ran out of legal moves during the random
// opening plies.
void report_random_game_end(position const& p, color side) {
    check_map map;
    build_check_map(map, p, side);
    if (map.in_check()) {
        logger::write_line(std::cerr, side == white ? "BLACK WINS" : "\nWHITE WINS");
        return;
    }
    if (side == black) logger::write_line(std::cout, "");
    logger::write_line(std::cerr, "DRAW");
}

// A uniformly drawn legal move for the opening plies; false when there is none.
bool random_move(position const& p, color side, random_source& random, move& out) {
    legal_move_list const moves(p, side);
    uint64_t const count = uint64_t(moves.size());
    if (count == 0) return false;
    out = moves.moves[(random.next() + uint64_t(std::rand())) % count].mv;
    return true;
}

void append_test_position(position const& p, color side) {
    std::ofstream file("test/testpositions.txt", std::ios::app);
    if (file) file << position_to_fen(p, side) << '\n';
}

}  // namespace

void auto_play() {
    if (settings.depth == -1) settings.depth = auto_default_depth;
    engine self_play(settings);
    self_play.prepare();
    timestamp const start = now();

    game_record game;
    start_game(game);
    calc_manager& manager = self_play.manager();
    new_best_move_callback reporter;
    search_limits const limit(auto_move_time);
    for (int n = 1;;) {
        move best;
        int score = 0;
        if (!manager.calc(game.pos, game.side, best, score, limit, n, game.seen, game.last_mate, reporter))
            break;
        logger::write_line(std::cout, auto_move_line(n, game.side, best));
        game.note_result(score);
        if (game.side == black) {
            logger::write_line(std::cout, "");
            ++n;
            if (settings.max_moves != 0 && n > settings.max_moves) break;
        }
        play_move(game, best, true);
    }

    logger::write_line(std::cerr, "");
    logger::write_line(std::cerr, "Runtime: " + std::to_string(to_milliseconds(now() - start)) + " ms ");
    std::string const block = format_game_statistics(manager.totals(), user_locale());
    std::cerr.write(block.data(), std::streamsize(block.size()));
    std::cerr.flush();
}

void generate_test_position(engine& e) {
    int32_t const max_moves = int32_t(e.random().next() % 70) + 20;
    e.table().clear();

    game_record game;
    start_game(game);
    for (int ply = 1;;) {
        move chosen;
        int score = 0;
        if (ply <= random_opening_plies) {
            if (!random_move(game.pos, game.side, e.random(), chosen)) {
                report_random_game_end(game.pos, game.side);
                return;
            }
        } else {
            calc_manager& manager = e.restart_pool();
            new_best_move_callback reporter;
            search_limits const limit(test_position_move_time);
            if (!manager.calc(game.pos, game.side, chosen, score, limit, ply, game.seen, game.last_mate,
                              reporter))
                return;
        }
        game.note_result(score);
        play_move(game, chosen, false);
        ++ply;
        if (ply >= max_moves) {
            append_test_position(game.pos, game.side);
            return;
        }
    }
}
