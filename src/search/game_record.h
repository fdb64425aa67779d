// The game being played: the record the front ends and self-play keep and
// hand to the search.
#pragma once

#include <cstdint>
#include <string>

#include "board/move.h"
#include "board/position.h"
#include "search/seen_positions.h"

// The position, the side to move, the ply counter, the repetition history
// since the last irreversible move, the mate score the next search must beat
// and the book permission: only a game begun from the starting position may
// be answered from the book, and only during its first plies.
struct game_record {
    // The book answers during the first plies only.
    static constexpr int32_t book_plies = 30;

    position pos{};
    color side = white;
    int32_t ply = 0;
    seen_positions seen{};
    int16_t last_mate = 0;
    bool in_book = false;

    // Begins a game at p with to_move to move, counting plies from
    // first_ply, with a history of one position and no mate remembered.
    void start(position const& p, color to_move, int32_t first_ply, bool book_allowed);
    // Plays a move of the side to move. A pawn move or a capture restarts
    // the repetition history, since no earlier position can come back.
    void play(move const& m);
    // Whether the book may answer now: it is ready (wanted and open), the
    // game is young and still began from the starting position.
    bool may_use_book(bool book_ready) const;
    // The diagnostic line after a searched move has been played: the base
    // evaluation from the view of the side now to move, and the search result.
    std::string forecast_line(int result) const;
    // Remembers a mate found by the search as the score to beat.
    void note_result(int result);
};
