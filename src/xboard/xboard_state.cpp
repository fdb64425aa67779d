// The xboard game record: new games, recorded moves and take-backs.
#include "xboard/xboard_state.h"

#include <iostream>
#include <string>

#include "board/zobrist.h"
#include "search/transposition_table.h"
#include "shell/settings.h"
#include "util/logger.h"

xboard_state::xboard_state() : book(open_book()), recorder(std::make_unique<book_recorder>(*book)) {
    clock.think_start = now();
}

void reset_game(xboard_state& s) {
    init_board(s.pos);
    if (settings.use_book && s.book->is_open()) logger::write_line(std::cerr, "Opening book loaded");
    s.side = white;
    s.ply = 1;
    s.position_history.clear();
    s.move_history.clear();
    s.seen.reset(get_zobrist_hash(s.pos));
    s.in_book = true;
    s.clock.reset_for_new_game(settings.time_limit);
    s.mode = mode_play;
    s.engine_side = black;
    s.last_mate = 0;
}

void record_move(xboard_state& s, move const& m) {
    s.position_history.push_back(s.pos);
    apply_move(s.pos, m, s.side);
    ++s.ply;
    s.side = opponent(s.side);
    uint64_t const hash = get_zobrist_hash(s.pos);
    if (m.piece == pawn || m.captured_piece != none) {
        s.seen.reset(hash);
    } else {
        s.seen.push(hash);
        // 110 reversible plies: claim the draw (again after every further one).
        if (s.seen.count > 109) logger::write_line(std::cout, "1/2-1/2 (Draw)");
    }
    s.move_history.push_back(m);
}

bool undo_moves(xboard_state& s, int n) {
    if (n <= 0 || n > static_cast<int>(s.move_history.size())) return false;
    s.ply -= n;
    s.seen.count = s.seen.count >= n ? s.seen.count - n : 0;
    if (s.seen.base > s.seen.count) s.seen.base = s.seen.count;
    if (n % 2 == 1) s.side = opponent(s.side);
    size_t const keep = s.move_history.size() - static_cast<size_t>(n);
    s.pos = s.position_history[keep];
    s.position_history.resize(keep);
    s.move_history.resize(keep);
    return true;
}

void prepare_table(xboard_state& s) {
    if (s.tt_ready) return;
    init_transposition_table(settings.memory);
    s.tt_ready = true;
}

void resize_table(xboard_state& s, int32_t megabytes) {
    settings.memory = megabytes;
    init_transposition_table(megabytes);
    s.tt_ready = true;
    uint64_t const mib = tt_bucket_count() * 64 >> 20;  // 64-byte buckets
    logger::write_line(std::cerr, "Transposition table: " + std::to_string(mib) + " MiB");
}
