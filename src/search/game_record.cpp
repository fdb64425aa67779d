// The game record: starting, playing moves, the book gate and the mate memory.
#include "search/game_record.h"

#include <sstream>

#include "board/zobrist.h"
#include "search/search.h"

void game_record::start(position const& p, color to_move, int32_t first_ply, bool book_allowed) {
    pos = p;
    side = to_move;
    ply = first_ply;
    seen.reset(get_zobrist_hash(pos));
    last_mate = 0;
    in_book = book_allowed;
}

void game_record::play(move const& m) {
    apply_move(pos, m, side);
    ++ply;
    side = opponent(side);
    uint64_t const hash = get_zobrist_hash(pos);
    if (m.piece == pawn || is_capture(m)) {
        seen.reset(hash);
    } else {
        seen.push(hash);
    }
}

bool game_record::may_use_book(bool book_ready) const { return book_ready && ply < book_plies && in_book; }

std::string game_record::forecast_line(int result) const {
    score const base = side == black ? -pos.base_eval : pos.base_eval;
    std::ostringstream line;
    line << "  ; Current base evaluation: " << base << " centipawns, forecast " << result;
    return line.str();
}

void game_record::note_result(int result) {
    if (is_mate_win(result)) last_mate = int16_t(result);
}
