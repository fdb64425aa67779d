// The xboard search thread and the engine's turn.
#include "xboard/xboard_thread.h"

#include <cstdio>
#include <iostream>

#include "board/notation.h"
#include "board/zobrist.h"
#include "movegen/move_parser.h"
#include "search/pv_text.h"
#include "search/search.h"
#include "search/skill.h"
#include "util/logger.h"
#include "xboard/move_limits.h"

xboard_thread::~xboard_thread() { stop(); }

void xboard_thread::launch(run_phase kind) {
    join();
    phase = kind;
    stopped = false;
    move_now_asked = false;
    first_depth = 0;
    iteration_done = false;
    // A stop that comes before the run's calc has started still ends it.
    manager().announce_calc();
    spawn();
}

duration xboard_thread::set_own_move_limits(timestamp origin) {
    think_budget const budget = own_move_budget(*state, move_overhead());
    limits.depth = state->depth_limit;
    settings_record const& values = state->eng.settings();
    limits.lines = values.multi_pv;
    limits.elo = strength_elo(values.limit_strength, values.uci_elo, values.skill_level);
    limits.origin = origin;
    limits.soft.store(budget.soft, std::memory_order_relaxed);
    limits.hard.store(budget.hard, std::memory_order_relaxed);
    return budget.hard;
}

void xboard_thread::set_untimed_limits() {
    limits.depth = state->depth_limit;
    settings_record const& values = state->eng.settings();
    limits.lines = values.multi_pv;
    limits.elo = strength_elo(values.limit_strength, values.uci_elo, values.skill_level);
    limits.origin = 0;
    limits.soft.store(duration_max, std::memory_order_relaxed);
    limits.hard.store(duration_max, std::memory_order_relaxed);
}

void xboard_thread::start_own_move() {
    searched = state->game;
    // The GUI's clock has run since the command that made the engine think.
    own_move_limit = set_own_move_limits(state->clock.think_start);
    launch(run_phase::own_move);
}

void xboard_thread::start_analysis() {
    searched = state->game;
    set_untimed_limits();
    limits.elo = 0;  // analysis shows the full-strength view
    launch(run_phase::analysis);
}

void xboard_thread::stop() {
    {
        scoped_lock guard(lock);
        stopped = true;
        wake.signal();
    }
    if (state->eng.has_manager()) manager().request_stop();
    join();
    scoped_lock guard(lock);
    phase = run_phase::idle;
}

bool xboard_thread::move_now() {
    if (phase != run_phase::own_move || stopped) return false;
    move_now_asked = true;
    // The running iteration is the last; after a finished one the search
    // ends at once (otherwise on_new_best_move ends it when the next begins,
    // for an iteration that a mate score carries on).
    limits.soft.store(0, std::memory_order_relaxed);
    if (iteration_done) manager().request_stop();
    return true;
}

bool xboard_thread::ponder_hit(move const& m, timestamp read_time) {
    if (phase != run_phase::ponder || stopped || !(m == expected_reply)) return false;
    xboard_state& s = *state;
    record_move(s, m);
    note_think_start(s.clock, s.game.side, read_time);
    if (s.game.ply <= 21 && s.game.in_book) s.recorder->record(s.move_history);
    // The limits count from the start of the ponder search, which has
    // searched this very position all along.
    think_budget const budget = own_move_budget(s, move_overhead());
    limits.soft.store(budget.soft, std::memory_order_relaxed);
    limits.hard.store(budget.hard, std::memory_order_relaxed);
    own_move_limit = budget.hard;
    phase = run_phase::own_move;
    wake.signal();
    return true;
}

std::string xboard_thread::status_line() {
    search_progress progress;
    if (!state->eng.has_manager() || !manager().status(progress)) return "";
    std::string line = "stat01: " + std::to_string(to_milliseconds(progress.elapsed) / 10) + " " +
                       std::to_string(progress.nodes) + " " + std::to_string(progress.depth) + " " +
                       std::to_string(progress.root_moves - progress.searched) + " " +
                       std::to_string(progress.root_moves);
    if (progress.current.piece != none) line += " " + move_to_coordinates(progress.current);
    return line;
}

void xboard_thread::play_searched_move(move const& m, int result_score) {
    xboard_state& s = *state;
    logger::write_line(std::cout, "move " + move_to_string(m));
    record_move(s, m);
    logger::write_line(std::cerr, s.game.forecast_line(result_score));
    s.game.note_result(result_score);
    xboard_after_move(own_move_limit, now() - s.clock.think_start, s.clock);
}

bool xboard_thread::begin_pondering(int result_score) {
    if (!state->eng.settings().ponder || is_mate_win(result_score)) return false;
    xboard_state const& s = *state;
    searched = s.game;
    // The last variation reported is the one of the move just played; its
    // second move is the reply it expects.
    position const& before = s.position_history.back();
    bool const expects = pv_reply.piece != none && get_zobrist_hash(pv_root) == get_zobrist_hash(before) &&
                         pv_first == s.move_history.back() &&
                         is_valid_move(s.game.pos, pv_reply, s.game.side);
    if (expects) {
        expected_reply = pv_reply;
        searched.play(expected_reply);
        phase = run_phase::ponder;
    } else {
        expected_reply = move{};
        phase = run_phase::ponder_here;
    }
    set_untimed_limits();
    move_now_asked = false;
    first_depth = 0;
    iteration_done = false;
    return true;
}

void xboard_thread::run() {
    for (;;) {
        move result{};
        int result_score = 0;
        bool const moved = manager().calc(searched.pos, searched.side, result, result_score, limits,
                                          searched.ply, searched.seen, searched.last_mate, *this);
        scoped_lock guard(lock);
        // A ponder search that ended by itself (a mate found, the depth of
        // "sd" reached) keeps its result for the expected reply.
        while (!stopped && phase == run_phase::ponder) wake.wait(guard);
        // Analysis and pondering on the position itself end here; the phase
        // stays until stop().
        if (stopped || phase != run_phase::own_move) return;
        if (!moved) {
            phase = run_phase::idle;
            // The calculation manager scores a finished game from white's view.
            char const* result_text = result_score == mate_score    ? "1-0 (White wins)"
                                      : result_score == -mate_score ? "0-1 (Black wins)"
                                                                    : "1/2-1/2 (Draw)";
            logger::write_line(std::cout, result_text);
            return;
        }
        play_searched_move(result, result_score);
        if (!begin_pondering(result_score)) {
            phase = run_phase::idle;
            return;
        }
        // Announced under the lock: a stop from now on ends the ponder search.
        manager().announce_calc();
    }
}

void xboard_thread::write_thinking(position const& p, color c, int depth, int evaluation, uint64_t nodes,
                                   duration elapsed, pv_node const& variation) {
    char head[64];
    std::snprintf(head, sizeof head, "%2d %7d %6lld %10llu ", depth, thinking_score(evaluation),
                  static_cast<long long>(to_milliseconds(elapsed) / 10),
                  static_cast<unsigned long long>(nodes));
    // Before the expected reply has come, the variation is shown from the
    // game's position: that reply first.
    std::string const reply =
        phase == run_phase::ponder ? move_to_string(expected_reply) + " " : std::string();
    std::string const moves =
        moves_to_string(completed_variation(state->eng.table(), p, c, variation, depth), false);
    logger::write_line(state->post ? std::cout : std::cerr, head + reply + moves);
}

void xboard_thread::on_search_line(position const& p, color c, search_line const& line) {
    if (line.bound != score_bound::exact) return;
    if (line.rank == 1) {
        on_new_best_move(p, c, line.depth, line.score, line.nodes, line.elapsed, *line.variation);
        return;
    }
    scoped_lock guard(lock);
    if (!stopped) write_thinking(p, c, line.depth, line.score, line.nodes, line.elapsed, *line.variation);
}

void xboard_thread::on_new_best_move(position const& p, color c, int depth, int evaluation, uint64_t nodes,
                                     duration const& elapsed, pv_node const& variation) {
    scoped_lock guard(lock);
    if (stopped) return;
    // The first report of a deeper iteration comes once the first one has finished.
    if (depth > 0 && first_depth == 0) first_depth = depth;
    if (depth > first_depth && first_depth != 0) iteration_done = true;
    // The report before any search shows a move nobody has searched: it is
    // not shown.
    if (depth != 0) write_thinking(p, c, depth, evaluation, nodes, elapsed, variation);
    if (phase != run_phase::ponder) {
        pv_root = p;
        pv_side = c;
        pv_first = variation.mv;
        pv_reply = variation.mv.piece != none && variation.next ? variation.next->mv : move{};
    }
    if (move_now_asked && iteration_done && phase == run_phase::own_move) manager().request_stop();
}

move xboard_thread::hint(position const& p, color side) const {
    // While pondering the game stands before the expected reply.
    if (phase == run_phase::ponder) return expected_reply;
    if (pv_first.piece == none) return move{};
    uint64_t const key = get_zobrist_hash(p);
    if (side == pv_side && key == get_zobrist_hash(pv_root)) return pv_first;
    if (pv_reply.piece == none || side == pv_side) return move{};
    position after = pv_root;
    apply_move(after, pv_first, pv_side);
    return key == get_zobrist_hash(after) ? pv_reply : move{};
}

int thinking_score(int evaluation) {
    if (!is_mate(evaluation)) return evaluation;
    int const moves = moves_to_mate(evaluation);
    return evaluation > 0 ? 100000 + moves : -100000 + moves;
}

void think(xboard_thread& t, xboard_state& s, timestamp read_time) {
    note_think_start(s.clock, s.game.side, read_time);
    // Normally done before the clock started ("protover", "new", "memory").
    prepare_table(s);
    if (s.game.may_use_book(s.eng.settings().use_book && s.book->is_open())) {
        std::vector<book_entry> const entries =
            s.book->lookup_by_moves(s.game.pos, s.game.side, s.move_history);
        if (!entries.empty()) {
            write_listing(entries);
            move const m = choose_entry(entries, s.eng.random()).mv;
            logger::write_line(std::cout, "move " + move_to_string(m));
            record_move(s, m);
            xboard_after_book_move(now() - s.clock.think_start, s.clock);
            return;
        }
        logger::write_line(std::cerr, "Current position not in book");
    }
    if (s.game.ply <= 21 && s.game.in_book) s.recorder->record(s.move_history);
    t.start_own_move();
}
