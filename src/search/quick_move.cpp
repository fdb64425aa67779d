// A move chosen without a search, for a reply that cannot wait for one.
#include "search/quick_move.h"

#include <algorithm>

#include "board/zobrist.h"
#include "eval/evaluate.h"
#include "movegen/legal_moves.h"
#include "search/search.h"
#include "search/transposition_table.h"

move quick_move(transposition_table const& table, position const& p, color side,
                std::vector<move> const& allowed) {
    legal_move_list const legal(p, side);
    auto const counts = [&](move const& m) {
        return allowed.empty() || std::find(allowed.begin(), allowed.end(), m) != allowed.end();
    };
    int score = 0, evaluation = 0;
    move stored;
    table.lookup(get_zobrist_hash(p), side, 0, 0, -mate_score, mate_score, score, stored, evaluation);
    for (move_info const& m : legal)
        if (m.mv == stored && counts(m.mv)) return stored;
    move best;
    int lowest = mate_score + 1;
    for (move_info const& m : legal) {
        if (!counts(m.mv)) continue;
        position child = p;
        apply_move(child, m.mv, side);
        int const v = evaluate_uncached(child, opponent(side));
        if (v < lowest) {
            lowest = v;
            best = m.mv;
        }
    }
    return best;
}
