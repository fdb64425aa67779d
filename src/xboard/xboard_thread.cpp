// The xboard search thread and the engine's turn.
#include "xboard/xboard_thread.h"

#include <cstdio>
#include <iostream>

#include "board/notation.h"
#include "board/zobrist.h"
#include "search/pv_text.h"
#include "search/search.h"
#include "shell/settings.h"
#include "util/logger.h"
#include "xboard/move_limits.h"

xboard_thread::~xboard_thread() { stop(); }

void xboard_thread::start(bool infinite_search) {
    join();
    infinite = infinite_search;
    own_move = !infinite_search;
    stopped = false;
    best_move = move{};
    set_abort(false);
    // A stop that comes before the run's calc has started still ends it.
    cmgr->announce_calc();
    spawn();
}

move xboard_thread::stop() {
    {
        scoped_lock guard(lock);
        stopped = true;
        own_move = false;
    }
    cmgr->request_stop();
    join();
    move const m = best_move;
    best_move = move{};
    return m;
}

void xboard_thread::play_searched_move(move const& m, int result_score, duration limit) {
    xboard_state& s = *state;
    logger::write_line(std::cout, "move " + move_to_string(m));
    record_move(s, m);
    best_move = move{};
    own_move = false;
    logger::write_line(std::cerr, s.game.forecast_line(result_score));
    s.game.note_result(result_score);
    if (!is_mate_win(result_score)) infinite = settings.ponder;
    xboard_after_move(limit, now() - s.clock.think_start, s.clock);
}

void xboard_thread::run() {
    xboard_state& s = *state;
    if (!infinite) {
        search_limits limits;
        duration const limit = set_own_move_limits(s, limits);
        limits.lines = s.lines;
        move result{};
        int result_score = 0;
        bool const moved = cmgr->calc(s.game.pos, s.game.side, result, result_score, limits, s.game.ply,
                                      s.game.seen, s.game.last_mate, *this);
        scoped_lock guard(lock);
        if (stopped) return;
        if (!moved) {
            own_move = false;
            // The calculation manager scores a finished game from white's view.
            char const* result_text = result_score == mate_score    ? "1-0 (White wins)"
                                      : result_score == -mate_score ? "0-1 (Black wins)"
                                                                    : "1/2-1/2 (Draw)";
            logger::write_line(std::cout, result_text);
            return;
        }
        play_searched_move(result, result_score, limit);
        if (!infinite) return;
        // Announced under the lock: a stop from now on ends the ponder search.
        cmgr->announce_calc();
    }
    // Analysis, or pondering after the engine's own move: until stopped or
    // at the depth of "sd".
    search_limits untimed;
    untimed.depth = s.depth_limit;
    untimed.lines = s.lines;
    move ignored{};
    int ignored_score = 0;
    cmgr->calc(s.game.pos, s.game.side, ignored, ignored_score, untimed, s.game.ply, s.game.seen,
               s.game.last_mate, *this);
}

void xboard_thread::write_thinking(position const& p, color c, int depth, int evaluation, uint64_t nodes,
                                   duration elapsed, pv_node const& variation) {
    char head[64];
    std::snprintf(head, sizeof head, "%2d %7d %6lld %10llu ", depth, thinking_score(evaluation),
                  static_cast<long long>(to_milliseconds(elapsed) / 10),
                  static_cast<unsigned long long>(nodes));
    std::string const moves = moves_to_string(completed_variation(p, c, variation, depth), false);
    logger::write_line(state->post ? std::cout : std::cerr, head + moves);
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
    // The report before any search shows a move nobody has searched: it
    // only gives "?" and "hint" a move, and is not shown.
    if (depth != 0) write_thinking(p, c, depth, evaluation, nodes, elapsed, variation);
    best_move = variation.mv;
    pv_root = p;
    pv_side = c;
    pv_first = variation.mv;
    pv_reply = variation.mv.piece != none && variation.next ? variation.next->mv : move{};
}

move xboard_thread::hint(position const& p, color side) const {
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
    prepare_table(s);
    if (s.game.may_use_book(*s.book)) {
        std::vector<book_entry> const entries =
            s.book->lookup_by_moves(s.game.pos, s.game.side, s.move_history);
        if (!entries.empty()) {
            write_listing(entries);
            move const m = choose_entry(entries).mv;
            logger::write_line(std::cout, "move " + move_to_string(m));
            record_move(s, m);
            xboard_after_book_move(now() - s.clock.think_start, s.clock);
            return;
        }
        logger::write_line(std::cerr, "Current position not in book");
    }
    if (s.game.ply <= 21 && s.game.in_book) s.recorder->record(s.move_history);
    t.start(false);
}
