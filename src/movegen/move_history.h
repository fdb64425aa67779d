// Quiet-move history of one search thread: which moves caused cutoffs lately.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "board/move.h"
#include "board/types.h"

// Scores of quiet moves learnt from the cutoffs of one thread's searches.
// `butterfly` scores a move by side, source and target square. The two
// continuation tables score a move (piece and target) by the move played one
// ply before it and by the move two plies before it (that piece and its
// target), for the side that moves now. Every score stays within
// +-history_limit: an update moves it toward the bonus's end of the range by
// a share that shrinks as it nears that end ("gravity"), so that old lessons
// fade instead of saturating.
struct move_history {
    static constexpr int history_limit = 16384;
    using piece_to = int16_t[8][64];  // [piece][target square]

    int16_t butterfly[2][64][64];        // [side][source][target]
    piece_to continuation[2][2][8][64];  // [plies back - 1][side][earlier piece][earlier target]

    // Adds bonus (negative: a malus) to one score, with gravity.
    static void update(int16_t& entry, int bonus) {
        int const e = entry;
        entry = int16_t(e + bonus - e * std::abs(bonus) / history_limit);
    }
};

// The bonus a cutoff at a depth of `plies` earns (and the malus of the
// quiet moves tried before it): quadratic at first, capped so that one deep
// cutoff does not drown everything learnt before.
inline int history_bonus(int plies) {
    int const b = 32 * plies * plies + 64 * plies;
    return b < 1536 ? b : 1536;
}
