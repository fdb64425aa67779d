// The xboard game record: new games, recorded moves and take-backs.
#include "xboard/xboard_state.h"

#include <iostream>
#include <string>

#include "shell/settings.h"
#include "util/logger.h"

xboard_state::xboard_state()
    : eng(settings),
      book(open_book(eng.book_path(), eng.settings().use_book)),
      recorder(std::make_unique<book_recorder>(*book)) {
    clock.think_start = now();
}

void reset_game(xboard_state& s) {
    position start;
    init_board(start);
    if (s.eng.settings().use_book && s.book->is_open()) logger::write_line(std::cerr, "Opening book loaded");
    s.game.start(start, white, 1, true);
    s.position_history.clear();
    s.move_history.clear();
    s.clock.reset_for_new_game(s.eng.settings().time_limit);
    s.mode = mode_play;
    s.engine_side = black;
}

void record_move(xboard_state& s, move const& m) {
    s.position_history.push_back(s.game.pos);
    s.game.play(m);
    // 110 reversible plies: claim the draw (again after every further one).
    // An irreversible move has just restarted the count.
    if (s.game.seen.count > 109) logger::write_line(std::cout, "1/2-1/2 (Draw)");
    s.move_history.push_back(m);
}

bool undo_moves(xboard_state& s, int n) {
    if (n <= 0 || n > static_cast<int>(s.move_history.size())) return false;
    s.game.ply -= n;
    s.game.seen.count = s.game.seen.count >= n ? s.game.seen.count - n : 0;
    if (s.game.seen.base > s.game.seen.count) s.game.seen.base = s.game.seen.count;
    if (n % 2 == 1) s.game.side = opponent(s.game.side);
    size_t const keep = s.move_history.size() - static_cast<size_t>(n);
    s.game.pos = s.position_history[keep];
    s.position_history.resize(keep);
    s.move_history.resize(keep);
    return true;
}

namespace {

// Maps the table when it is not in place in the size asked for, and says how large it is.
void set_up_table(xboard_state& s) {
    if (!s.eng.prepare_table()) return;
    logger::write_line(std::cerr,
                       "Transposition table: " + std::to_string(s.eng.table().size_mib()) + " MiB");
}

}  // namespace

void prepare_table(xboard_state& s) { set_up_table(s); }

void resize_table(xboard_state& s, int32_t megabytes) {
    s.eng.settings().memory = megabytes;
    set_up_table(s);
}
