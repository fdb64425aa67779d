// The UCI engine: game record, book moves, the search worker and its "info" lines.
#include "uci/zanthor_uci.h"

#include <algorithm>
#include <deque>
#include <sstream>
#include <vector>

#include "board/fen.h"
#include "board/notation.h"
#include "board/position.h"
#include "book/opening_book.h"
#include "engine/engine.h"
#include "engine/engine_options.h"
#include "movegen/legal_moves.h"
#include "movegen/move_parser.h"
#include "search/calc_manager.h"
#include "search/game_record.h"
#include "search/pv_text.h"
#include "search/quick_move.h"
#include "search/search.h"
#include "search/skill.h"
#include "search/transposition_table.h"
#include "shell/settings.h"
#include "util/clock.h"
#include "util/logger.h"
#include "util/thread.h"
#include "util/time_control.h"

namespace zanthor::uci {

namespace {

// Writes one whole diagnostic line.
void report(std::string const& line) { logger::write_line(std::cerr, line); }

}  // namespace

// A mate score whose moves to mate come out as 0 (mate now, or mated now)
// is sent in centipawns.
std::pair<std::string, std::string> score_info(int evaluation) {
    int const moves = is_mate(evaluation) ? moves_to_mate(evaluation) : 0;
    if (moves != 0) return {"score mate", std::to_string(moves)};
    return {"score cp", std::to_string(evaluation)};
}

std::vector<option_info> option_declarations(settings_record const& values) {
    std::vector<option_info> declarations;
    for (option_declaration const& o : engine_options()) {
        option_info info;
        info.name = o.name;
        option_value const v = o.get(values);
        info.default_value = v.number;
        info.default_text = v.text;
        info.min = o.min;
        info.max = o.max;
        info.choices = o.choices;
        switch (o.type) {
            case option_type::spin:
                info.type = option_info::spin;
                break;
            case option_type::check:
                info.type = option_info::check;
                break;
            case option_type::combo:
                info.type = option_info::combo;
                break;
            case option_type::button:
                info.type = option_info::button;
                break;
            case option_type::string:
                info.type = option_info::string;
                break;
        }
        declarations.push_back(info);
    }
    return declarations;
}

namespace {

// The pairs every line ends with: time, nps (0 at time 0) and hashfull.
void add_rates(info_list& info, uint64_t nodes, duration elapsed, int hash_permille) {
    info.emplace_back("time", std::to_string(to_milliseconds(elapsed)));
    uint64_t const rate = elapsed > 0 ? uint64_t(scale(int64_t(nodes), 1000000, elapsed)) : 0;
    info.emplace_back("nps", std::to_string(rate));
    info.emplace_back("hashfull", std::to_string(hash_permille));
}

}  // namespace

info_list line_info(search_line const& line, int hash_permille, std::string const& variation) {
    info_list info;
    info.emplace_back("depth", std::to_string(unsigned(line.depth)));
    info.emplace_back("seldepth", std::to_string(std::max(line.selective_depth, line.depth)));
    if (line.lines > 1) info.emplace_back("multipv", std::to_string(line.rank));
    info.emplace_back("nodes", std::to_string(line.nodes));
    std::pair<std::string, std::string> score = score_info(line.score);
    if (line.bound == score_bound::lower) score.second += " lowerbound";
    if (line.bound == score_bound::upper) score.second += " upperbound";
    info.push_back(score);
    add_rates(info, line.nodes, line.elapsed, hash_permille);
    info.emplace_back("pv", variation);
    return info;
}

info_list progress_info(search_progress const& progress, int hash_permille) {
    info_list info;
    info.emplace_back("depth", std::to_string(unsigned(progress.depth)));
    info.emplace_back("seldepth", std::to_string(std::max(progress.selective_depth, progress.depth)));
    if (progress.current.piece != none) {
        info.emplace_back("currmove", move_to_coordinates(progress.current));
        info.emplace_back("currmovenumber", std::to_string(progress.current_number));
    }
    info.emplace_back("nodes", std::to_string(progress.nodes));
    add_rates(info, progress.nodes, progress.elapsed, hash_permille);
    return info;
}

// A "go" answered at once, in turn right after the search it follows: with
// that search's move (the same game record and search moves), or with a
// move chosen without a search.
struct follower {
    bool repeats = false;  // sends the move of the search it follows
    move mv{};             // otherwise this one; piece none: no legal move
    uint64_t version = 0;  // of the game record when it was asked for
};

// One search as a "go" command asked for it, with the game record it was
// asked for.
struct search_order {
    duration soft = duration_max;  // time limits from the start of the search (for a ponder
    duration hard = duration_max;  // search: those that "ponderhit" puts in force)
    bool clock = false;            // the limits follow from the clock: unused time joins the bonus
    int depth = 0;
    uint64_t nodes = 0;
    int mate = 0;
    std::vector<move> root_moves;
    int lines = 1;          // MultiPV
    int elo = 0;            // playing strength (search/skill.h); 0: full
    bool infinite = false;  // the reply waits for "stop"
    bool ponder = false;    // no time limit, and the reply waits, until "ponderhit" or "stop"
    bool stopped = false;   // a "stop" came before the search began
    game_record game{};     // as it stood when the search was asked for
    uint64_t version = 0;   // of the game record when the search was asked for
    timestamp issued = 0;   // when "go" asked for it: the GUI's clock runs from then
    // Replies that go out right after this one's.
    std::vector<follower> followers;
};

// The game record under one lock, and the worker that searches it.
class zanthor_uci::impl : public new_best_move_callback, public thread {
public:
    explicit impl(std::shared_ptr<gui_interface> gui_)
        : gui(std::move(gui_)), eng(settings), book(open_book(eng.book_path(), eng.settings().use_book)) {
        game.seen.reset(0);
        start_worker();
    }

    // Stops the search, tells the worker to finish and joins it before the
    // engine and the book go.
    ~impl() override {
        {
            scoped_lock lock(mutex);
            running = false;
            release_replies();
            if (eng.has_manager()) eng.manager().request_stop();
        }
        join();
    }

    void new_game() {
        scoped_lock lock(mutex);
        position start;
        init_board(start);
        game.start(start, white, 0, true);
        move_time_limit = time_remaining = bonus = 0;
        moves_to_go = 0;
        ++record_version;
    }

    void set_position(std::string const& fen) {
        scoped_lock lock(mutex);
        ++record_version;
        position p;
        init_board(p);
        color side = white;
        if (fen.empty()) {
            game.start(p, white, 0, true);
        } else if (parse_fen(fen, p, side)) {
            game.start(p, side, 0, false);
        } else {
            // The reader may have left a broken board (no king, say) and a
            // side taken from the text; neither reaches the game record,
            // which stays whole, position and side to move together.
            report("failed to set position");
        }
    }

    void make_moves(std::string const& moves) {
        scoped_lock lock(mutex);
        ++record_version;
        std::istringstream words(moves);
        std::string word;
        while (words >> word) {
            move m;
            if (!parse_move(game.pos, game.side, word, m, false)) {
                report("invalid syntax with moves: " + moves);
                return;
            }
            record_move(m);
        }
    }

    // A search of the current game record, answered from the book when the
    // engine is idle and the book has a move, otherwise queued for the worker.
    // With too many searches waiting, the new one is answered at once, in
    // turn after the newest waiting one (see follower); without a worker
    // thread, at once.
    void calculate(calculate_mode mode, time_info const& times, go_limits const& limits) {
        scoped_lock lock(mutex);
        bool const idle = !searching && orders.empty();
        if (idle) apply_options();
        search_order order = make_order(mode, times, limits);
        // A search for analysis (no end but stop, a depth, a node count, a
        // mate, chosen moves) wants the search's view, never a book move.
        bool const book_allowed = mode == timed && !order.ponder && order.root_moves.empty() &&
                                  order.depth == 0 && order.nodes == 0 && order.mate == 0;
        if (idle && book_allowed && play_book_move()) return;
        if (!worker_started && !start_worker()) {
            send_follower(answer_at_once(order), move{});
        } else if (orders.size() >= max_waiting_orders) {
            search_order& last = orders.back();
            bool const same = last.version == order.version && last.root_moves == order.root_moves;
            last.followers.push_back(same ? follower{true, move{}, order.version} : answer_at_once(order));
        } else {
            orders.push_back(std::move(order));
            work.signal();
        }
    }

    // Ends the running search and every waiting one, and lets their replies
    // go; nothing while idle.
    void stop() {
        scoped_lock lock(mutex);
        release_replies();
        if (searching) eng.manager().request_stop();
    }

    // Puts the time limits of the ponder search in force, counted from its
    // start, and lets its reply go when the search ends.
    void ponder_hit() {
        scoped_lock lock(mutex);
        if (searching && current_pondering) {
            current_pondering = false;
            eng.limits().soft.store(current_soft, std::memory_order_relaxed);
            eng.limits().hard.store(current_hard, std::memory_order_relaxed);
            move_time_limit = current_hard;
            eng.manager().limits_changed();
            work.signal();
            return;
        }
        for (search_order& order : orders) {
            if (!order.ponder) continue;
            order.ponder = false;
            return;
        }
        report("ponderhit without a ponder search");
    }

    void get_ready() {
        scoped_lock lock(mutex);
        if (!searching && orders.empty()) apply_options();
    }

    // Sets an option through its declaration, then does what its effect
    // asks: the table and the pool wait until the engine is idle, the book
    // is opened here (it is read on this thread only, in calculate).
    void set_option(std::string const& name, std::string const& text) {
        option_declaration const* option = find_option(name, name_match::any_case);
        if (!option) {
            report("unknown option: " + name);
            return;
        }
        option_value value;
        if (!read_option_value(*option, text, value)) {
            report("invalid value for option " + option->name + ": " + text);
            return;
        }
        scoped_lock lock(mutex);
        if (option->set) option->set(eng.settings(), value);
        switch (option->effect) {
            case option_effect::clears_table:
                eng.clear_table();
                [[fallthrough]];
            case option_effect::when_idle:
                if (searching || !orders.empty())
                    report("option " + option->name + " takes effect when the search has ended");
                break;
            case option_effect::opens_book:
                reopen_book(false);
                break;
            case option_effect::reopens_book:
                reopen_book(true);
                break;
            case option_effect::none:
            case option_effect::next_search:
                break;
        }
    }

    // Sends one "info" line, its variation completed from the table, and
    // keeps the reply of the best line for "bestmove"; runs inside calc, with
    // the pool lock held, so it takes no lock of its own. The report before
    // any search (depth 0) shows a move that was never searched: it is left
    // out.
    void on_search_line(position const& p, ::color c, search_line const& line) override {
        if (line.depth == 0) return;
        std::vector<move> const pv = completed_variation(eng.table(), p, c, *line.variation, line.depth);
        gui->tell_info(line_info(line, hash_permille(), moves_to_string(pv)));
        if (line.rank == 1 && line.bound == score_bound::exact)
            expected_reply = pv.size() > 1 ? pv[1] : move{};
    }

    bool wants_progress() const override { return true; }

    // The line about once a second: the root move being searched and the counts.
    void on_progress(position const&, ::color, search_progress const& progress) override {
        gui->tell_info(progress_info(progress, hash_permille()));
    }

    // The worker: takes the oldest waiting search, runs it, then announces
    // and records the move under the lock.
    void run() override {
        for (;;) {
            search_order order;
            {
                scoped_lock lock(mutex);
                while (running && orders.empty()) work.wait(lock);
                if (!running) return;
                order = std::move(orders.front());
                orders.pop_front();
                begin_search(order);
            }
            move best;
            int result = 0;
            expected_reply = move{};
            timestamp const start = now();
            game_record const& g = order.game;
            search_clock = uint8_t(g.ply & 0xff);
            bool const found = eng.manager().calc(g.pos, g.side, best, result, eng.limits(), g.ply, g.seen,
                                                  g.last_mate, *this);
            finish_search(order, found, best, result, start);
        }
    }

private:
    static constexpr size_t max_waiting_orders = 8;

    // Starts the worker thread; false, with a line on standard error, when
    // the system refuses it.
    bool start_worker() {
        worker_started = spawn();
        if (!worker_started) report("cannot start the search thread: moves are chosen without a search");
        return worker_started;
    }

    // The reply to an order that is not searched.
    follower answer_at_once(search_order const& order) {
        return follower{false, quick_move(eng.table(), order.game.pos, order.game.side, order.root_moves),
                        order.version};
    }

    // Sends a follower's reply (searched: the move of the search it follows)
    // and records the move when the game record is still the one it was
    // asked for.
    void send_follower(follower const& f, move const& searched) {
        move const m = f.repeats ? searched : f.mv;
        if (m.piece == none) {
            gui->tell_best_move("(none)", "");
            return;
        }
        gui->tell_best_move(move_to_coordinates(m), "");
        if (f.version == record_version) record_move(m);
    }

    // The search a "go" command asks for: time limits from the clock rule
    // and the move time (the first reached ends it), the other limits, and
    // a copy of the game record.
    search_order make_order(calculate_mode mode, time_info const& times, go_limits const& limits) {
        search_order order;
        ::color const color = game.side;
        int32_t const plies = game.ply;
        moves_to_go = times.moves_to_go;
        if (mode == infinite) {
            time_remaining = duration_max;
            order.infinite = true;
        } else {
            time_remaining = times.time[color];
            duration const overhead = from_milliseconds(eng.settings().move_overhead_ms);
            if (times.named) {
                think_budget const rule = clock_budget(times.time[color], times.increment[color], bonus,
                                                       plies, times.moves_to_go, overhead);
                order.soft = rule.soft;
                order.hard = rule.hard;
                order.clock = true;
            }
            if (limits.has_move_time) {
                think_budget const fixed = fixed_budget(limits.move_time, overhead);
                order.soft = std::min(order.soft, fixed.soft);
                order.hard = std::min(order.hard, fixed.hard);
            }
        }
        order.depth = limits.depth > 0 ? std::min(limits.depth, max_search_depth) : 0;
        order.nodes = limits.nodes > 0 ? uint64_t(limits.nodes) : 0;
        order.mate = std::max(limits.mate, 0);
        for (std::string const& word : limits.search_moves) {
            move m;
            if (parse_move(game.pos, game.side, word, m, false))
                order.root_moves.push_back(m);
            else
                report("invalid move with searchmoves: " + word);
        }
        order.ponder = limits.ponder;
        settings_record const& values = eng.settings();
        order.lines = values.multi_pv;
        order.elo = strength_elo(values.limit_strength, values.uci_elo, values.skill_level);
        order.game = game;
        order.version = record_version;
        order.issued = now();
        return order;
    }

    // Answers from the book while the game is young; true when it did. The
    // move comes with the score its row gives it and a note that it is the
    // book's.
    bool play_book_move() {
        if (!game.may_use_book(eng.settings().use_book && book->is_open())) return false;
        std::vector<book_entry> entries = book->lookup_by_hash(game.pos, game.side);
        if (entries.empty()) return false;
        book_entry const chosen = choose_entry(entries, eng.random());
        pv_node shown;
        shown.mv = chosen.mv;
        search_line line;
        line.score = chosen.folded_forecast;
        line.variation = &shown;
        int const permille = eng.table().permille(uint8_t(game.ply & 0xff));
        gui->tell_info(line_info(line, permille, moves_to_string({chosen.mv})));
        gui->tell_info({{"string", "book move"}});
        gui->tell_best_move(move_to_coordinates(chosen.mv), "");
        record_move(chosen.mv);
        return true;
    }

    // Opens the book the settings name when it is in use: again when the
    // file changed, else only when it is not open yet.
    void reopen_book(bool file_changed) {
        if (!eng.settings().use_book || (!file_changed && book->is_open())) return;
        book->open(eng.book_path());
        if (!book->is_open()) report("cannot open the book " + eng.book_path());
    }

    // How full the table is with this search's entries.
    int hash_permille() { return eng.table().permille(search_clock); }

    // Lets the replies of the running and the waiting searches go, and
    // marks the waiting ones as stopped.
    void release_replies() {
        current_infinite = current_pondering = false;
        for (search_order& order : orders) {
            order.stopped = true;
            order.infinite = order.ponder = false;
        }
        work.signal();
    }

    // Brings the table and the worker pool to the sizes the options ask
    // for. Runs on the command thread while no search runs or waits; the
    // old pool is joined first, so that no withdrawn job still reads the
    // table while it changes.
    void apply_options() { eng.prepare(); }

    // Puts an order's limits in force for the worker's calc. The search is
    // announced first, so that a "stop" arriving before it has begun still
    // ends it; one that came while it waited ends it at once.
    void begin_search(search_order const& order) {
        searching = true;
        current_infinite = order.infinite;
        current_pondering = order.ponder;
        current_soft = order.soft;
        current_hard = order.hard;
        search_limits& active = eng.limits();
        active.soft.store(order.ponder ? duration_max : order.soft, std::memory_order_relaxed);
        active.hard.store(order.ponder ? duration_max : order.hard, std::memory_order_relaxed);
        // The clock has run since "go", also while the search waited behind
        // another one; a ponder search's limits count from its own start.
        active.origin = order.ponder ? 0 : order.issued;
        active.depth = order.depth;
        active.nodes = order.nodes;
        active.mate = order.mate;
        active.root_moves = order.root_moves;
        active.lines = order.lines;
        active.elo = order.elo;
        active.blank_line_on_stalemate = false;
        move_time_limit = order.ponder ? duration_max : order.hard;
        eng.manager().announce_calc();
        if (order.stopped) eng.manager().request_stop();
    }

    // Announces the move once the reply may go, records it when the game
    // record is still the one searched, and keeps the clock.
    void finish_search(search_order const& order, bool found, move const& best, int result, timestamp start) {
        scoped_lock lock(mutex);
        while (running && (current_infinite || current_pondering)) work.wait(lock);
        searching = false;
        if (!found) {
            gui->tell_best_move("(none)", "");
            for (follower const& f : order.followers) send_follower(f, move{});
            return;
        }
        gui->tell_best_move(move_to_coordinates(best), ponder_text(order, best));
        if (order.version == record_version) {
            record_move(best);
            report(game.forecast_line(result));
        }
        game.note_result(result);
        duration const elapsed = now() - start;
        // Only a search that the clock limited leaves unused time to carry
        // over: half of duration_max as a bonus would make the next timed
        // search endless.
        duration unused_bonus = bonus;
        bool const keeps_bonus = order.clock && move_time_limit != duration_max;
        after_move(move_time_limit, elapsed, keeps_bonus ? bonus : unused_bonus, time_remaining);
        for (follower const& f : order.followers) send_follower(f, best);
    }

    // The reply of the final variation in coordinate form, when it is a
    // legal answer to the best move; otherwise empty.
    std::string ponder_text(search_order const& order, move const& best) const {
        if (expected_reply.piece == none) return "";
        position after = order.game.pos;
        apply_move(after, best, order.game.side);
        for (move_info const& m : legal_move_list(after, opponent(order.game.side)))
            if (m.mv == expected_reply) return move_to_coordinates(expected_reply);
        return "";
    }

    // Applies one move of the side to move to the game record.
    void record_move(move const& m) {
        game.play(m);
        ++record_version;
    }

    std::shared_ptr<gui_interface> gui;

public:
    // The settings and option values, the table, the worker pool (made, and
    // remade, by apply_options) and the running search's limits.
    engine eng;

private:
    game_record game;
    duration move_time_limit = 0;  // of the running or last search
    duration time_remaining = 0;
    duration bonus = 0;
    int32_t moves_to_go = 0;  // of the last "go"; 0 when not given
    bool running = true;
    bool worker_started = false;
    ::mutex mutex;
    event work;  // wakes the worker: a search is waiting, or its reply may go
    std::unique_ptr<opening_book> book;
    // Changes with every change of the game record, so that a search result
    // is recorded only on the position it was computed for.
    uint64_t record_version = 0;

    std::deque<search_order> orders;       // searches waiting for the worker, oldest first
    bool searching = false;                // the worker has taken a search and not yet answered it
    bool current_infinite = false;         // the running search's reply waits for "stop"
    bool current_pondering = false;        // ... for "ponderhit" or "stop"
    duration current_soft = duration_max;  // the running search's time limits after "ponderhit"
    duration current_hard = duration_max;
    move expected_reply;  // worker only: the reply in the last reported variation
    // The running search's table clock: set by the worker before calc, read
    // by the reports during it.
    uint8_t search_clock = 0;
};

zanthor_uci::zanthor_uci(std::shared_ptr<gui_interface> gui)
    : impl_(std::make_shared<impl>(std::move(gui))) {}
zanthor_uci::~zanthor_uci() { impl_.reset(); }

void zanthor_uci::new_game() { impl_->new_game(); }
void zanthor_uci::set_position(std::string const& fen) { impl_->set_position(fen); }
void zanthor_uci::make_moves(std::string const& moves) { impl_->make_moves(moves); }
void zanthor_uci::calculate(calculate_mode mode, time_info const& times, go_limits const& limits) {
    impl_->calculate(mode, times, limits);
}
void zanthor_uci::stop() { impl_->stop(); }
void zanthor_uci::ponder_hit() { impl_->ponder_hit(); }
void zanthor_uci::quit() { impl_->stop(); }
void zanthor_uci::get_ready() { impl_->get_ready(); }
std::vector<option_info> zanthor_uci::options() { return option_declarations(impl_->eng.settings()); }
void zanthor_uci::set_option(std::string const& name, std::string const& value) {
    impl_->set_option(name, value);
}
std::string zanthor_uci::name() { return "Zanthor"; }
std::string zanthor_uci::author() { return "Ambrevin"; }

}  // namespace zanthor::uci
