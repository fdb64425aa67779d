// The UCI engine: game record, book moves, the search worker and its "info" lines.
#include "uci/zanthor_uci.h"

#include <algorithm>
#include <sstream>
#include <vector>

#include "board/fen.h"
#include "board/notation.h"
#include "board/position.h"
#include "board/zobrist.h"
#include "book/opening_book.h"
#include "search/calc_manager.h"
#include "search/search.h"
#include "search/seen_positions.h"
#include "shell/settings.h"
#include "uci/pv_text.h"
#include "util/clock.h"
#include "util/logger.h"
#include "util/thread.h"
#include "util/time_control.h"

namespace zanthor::uci {

namespace {

// Writes one whole diagnostic line.
void report(std::string const& line) { logger::write_line(std::cerr, line); }

}  // namespace

// Mate in n moves: the mating side is n moves from 31000 (mate in one is
// 30999), the mated side n moves from -31000 (its mate at ply 2n).
std::pair<std::string, std::string> score_info(int evaluation) {
    int moves_to_mate = 0;
    if (evaluation > mate_threshold) moves_to_mate = (mate_score + 1 - evaluation) / 2;
    if (evaluation < -mate_threshold) moves_to_mate = (-mate_score - evaluation) / 2;
    if (moves_to_mate != 0) return {"score mate", std::to_string(moves_to_mate)};
    return {"score cp", std::to_string(evaluation)};
}

info_list progress_info(int depth, int evaluation, uint64_t nodes, duration elapsed,
                        pv_node const& variation) {
    info_list info;
    info.emplace_back("depth", std::to_string(unsigned(depth)));
    info.emplace_back("nodes", std::to_string(nodes));
    info.push_back(score_info(evaluation));
    info.emplace_back("time", std::to_string(to_milliseconds(elapsed)));
    if (elapsed != 0)
        info.emplace_back("nps", std::to_string(uint64_t(scale(int64_t(nodes), 1000000, elapsed))));
    info.emplace_back("pv", pv_to_string(variation, true));
    return info;
}

// The game record under one lock, and the worker that searches it.
class zanthor_uci::impl : public new_best_move_callback, public thread {
public:
    explicit impl(std::shared_ptr<gui_interface> gui_) : gui(std::move(gui_)), book(open_book()) {
        seen.reset(0);
        spawn();
    }

    // Stops the search, tells the worker to finish and joins it before the
    // calculation manager and the book go.
    ~impl() override {
        cmgr.request_stop();
        {
            scoped_lock lock(mutex);
            running = false;
            work.signal();
        }
        join();
    }

    void new_game() {
        scoped_lock lock(mutex);
        color = white;
        init_board(pos);
        in_book = true;
        seen.reset(get_zobrist_hash(pos));
        move_time_limit = time_remaining = bonus = 0;
        plies = 0;
        last_mate = 0;
        ++record_version;
    }

    void set_position(std::string const& fen) {
        scoped_lock lock(mutex);
        ++record_version;
        init_board(pos);
        if (fen.empty()) {
            color = white;
            in_book = true;
        } else if (parse_fen(fen, pos, color)) {
            in_book = false;
        } else {
            // The reader may have left a broken board (no king, say); the
            // search must never see it, so the starting position stays.
            init_board(pos);
            report("failed to set position");
            return;
        }
        seen.reset(get_zobrist_hash(pos));
        plies = 0;
        last_mate = 0;
    }

    void make_moves(std::string const& moves) {
        scoped_lock lock(mutex);
        ++record_version;
        std::istringstream words(moves);
        std::string word;
        while (words >> word) {
            move m;
            if (!parse_move(pos, color, word, m, false)) {
                report("invalid syntax with moves: " + moves);
                return;
            }
            record_move(m);
        }
    }

    void calculate(calculate_mode mode, time_info const& times) {
        scoped_lock lock(mutex);
        if (mode == infinite) {
            time_remaining = move_time_limit = duration_max;
            budget = {duration_max, duration_max};
            start_search();
            return;
        }
        budget = clock_budget(times.time[color], times.increment[color], bonus, plies, 0,
                              from_milliseconds(settings.move_overhead_ms));
        move_time_limit = budget.hard;
        time_remaining = times.time[color];
        if (settings.use_book && book->is_open() && plies < 30 && in_book) {
            std::vector<book_entry> entries = book->lookup_by_hash(pos, color);
            if (!entries.empty()) {
                move const m = choose_entry(entries).mv;
                gui->tell_best_move(move_to_coordinates(m));
                record_move(m);
                return;
            }
        }
        start_search();
    }

    // Ends the running or announced search; nothing while idle. Takes no lock.
    void stop() { cmgr.request_stop(); }

    // Sends one "info" line; runs on the worker inside calc, with the pool
    // lock held, so it takes no lock of its own.
    void on_new_best_move(position const&, ::color, int depth, int evaluation, uint64_t nodes,
                          duration const& elapsed, pv_node const& variation) override {
        gui->tell_info(progress_info(depth, evaluation, nodes, elapsed, variation));
    }

    // The worker: waits for a search request, searches a copy of the game
    // record, then announces and records the move under the lock.
    void run() override {
        for (;;) {
            position root;
            ::color side;
            seen_positions history;
            int32_t clock;
            int16_t mate_to_beat;
            think_budget limit;
            uint64_t version;
            {
                scoped_lock lock(mutex);
                while (running && !search_requested) work.wait(lock);
                if (!running) return;
                search_requested = false;
                root = pos;
                side = color;
                history = seen;
                clock = plies;
                mate_to_beat = last_mate;
                limit = budget;
                version = record_version;
            }
            move best;
            int result = 0;
            timestamp const start = now();
            bool const found =
                cmgr.calc(root, side, best, result, search_limits(limit), clock, history, mate_to_beat, *this);
            if (found) finish_search(best, result, start, version);
        }
    }

private:
    // Wakes the worker for a search of the current game record. The search
    // is announced first, so that a "stop" arriving before it has begun
    // still ends it.
    void start_search() {
        cmgr.announce_calc();
        search_requested = true;
        work.signal();
    }

    // Announces the move, records it when the game record is still the one
    // searched, and keeps the clock.
    void finish_search(move const& best, int result, timestamp start, uint64_t version) {
        scoped_lock lock(mutex);
        gui->tell_best_move(move_to_coordinates(best));
        if (version == record_version) {
            record_move(best);
            score const base = color == black ? -pos.base_eval : pos.base_eval;
            std::ostringstream line;
            line << "  ; Current base evaluation: " << base << " centipawns, forecast " << result;
            report(line.str());
        }
        if (result > mate_threshold) last_mate = int16_t(result);
        duration const elapsed = now() - start;
        // An unbounded search leaves no unused time to carry over: half of
        // duration_max as a bonus would make the next timed search endless.
        duration unbounded_bonus = bonus;
        after_move(move_time_limit, elapsed, move_time_limit == duration_max ? unbounded_bonus : bonus,
                   time_remaining);
    }

    // Applies one move of the side to move to the game record.
    void record_move(move const& m) {
        apply_move(pos, m, color);
        ++plies;
        color = opponent(color);
        uint64_t const hash = get_zobrist_hash(pos);
        if (m.piece == pawn || m.captured_piece != none) {
            seen.reset(hash);
        } else {
            seen.push(hash);
        }
        ++record_version;
    }

    std::shared_ptr<gui_interface> gui;
    position pos{};
    ::color color = white;
    seen_positions seen;
    calc_manager cmgr;
    duration move_time_limit = 0;
    think_budget budget{duration_max, duration_max};  // the limits of the next search
    duration time_remaining = 0;
    duration bonus = 0;
    int16_t last_mate = 0;
    int32_t plies = 0;
    bool in_book = false;
    bool running = true;
    ::mutex mutex;
    event work;
    std::unique_ptr<opening_book> book;
    // Set by calculate, taken by the worker: a spurious wake-up starts nothing.
    bool search_requested = false;
    // Changes with every change of the game record, so that a search result
    // is recorded only on the position it was computed for.
    uint64_t record_version = 0;
};

zanthor_uci::zanthor_uci(std::shared_ptr<gui_interface> gui)
    : impl_(std::make_shared<impl>(std::move(gui))) {}
zanthor_uci::~zanthor_uci() { impl_.reset(); }

void zanthor_uci::new_game() { impl_->new_game(); }
void zanthor_uci::set_position(std::string const& fen) { impl_->set_position(fen); }
void zanthor_uci::make_moves(std::string const& moves) { impl_->make_moves(moves); }
void zanthor_uci::calculate(calculate_mode mode, time_info const& times) { impl_->calculate(mode, times); }
void zanthor_uci::stop() { impl_->stop(); }
void zanthor_uci::quit() { impl_->stop(); }
std::string zanthor_uci::name() { return "Zanthor"; }
std::string zanthor_uci::author() { return "Ambrevin"; }

}  // namespace zanthor::uci
