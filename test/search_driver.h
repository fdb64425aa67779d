// A single-thread root driver for tests and benchmarks: iterative deepening over the root moves.
#pragma once

#include <algorithm>
#include <vector>

#include "board/zobrist.h"
#include "move_list.h"
#include "movegen/legal_moves.h"
#include "search/search.h"

struct root_search_result {
    move best;
    int score = -mate_score;
    int moves = 0;  // legal root moves
};

// Searches every root move the way a calculation-manager worker does (apply
// it, append the child to the history, search at ply 1 with depth 6 d + 41:
// the first move with the full window, the others with a null window around
// the best score and a re-search when they beat it), for d = 1 .. max_depth,
// putting the best moves first for the next iteration. One thread, no time
// limit, so the node counts are reproducible.
inline root_search_result search_root(position const& p, color side, int max_depth, search_context& ctx,
                                      seen_positions const& game, uint8_t clock = 0) {
    struct root_entry {
        move mv;
        int score;
        pv_node node;
    };
    std::vector<root_entry> roots;
    for (move const& m : legal_moves(p, side)) roots.push_back({m, -mate_score, pv_node{}});

    uint64_t const hash = get_zobrist_hash(p);
    color const other = opponent(side);
    root_search_result result;
    result.moves = int(roots.size());
    for (int d = 1; d <= max_depth && !roots.empty(); ++d) {
        int best = -mate_score;
        for (root_entry& r : roots) {
            position child = p;
            apply_move(child, r.mv, side);
            uint64_t const child_hash = update_zobrist_hash(p, side, hash, r.mv);
            ctx.clock = clock;
            ctx.reset_cursor();
            ctx.seen = game;
            bool repeated = false;
            for (int i = game.count - 3; i >= game.base; i -= 2) repeated |= game.hashes[i] == child_hash;
            int v = 0;
            if (!repeated) {
                ctx.seen.hashes[++ctx.seen.count] = child_hash;
                check_map child_map;
                build_check_map(child_map, child, other);
                int const depth = 6 * d + 41;
                if (best == -mate_score) {
                    v = -search(depth, 1, ctx, child, child_hash, other, child_map, -mate_score, mate_score,
                                r.node, false);
                } else {
                    v = -search(depth, 1, ctx, child, child_hash, other, child_map, -best - 1, -best, r.node,
                                false);
                    if (v > best)
                        v = -search(depth, 1, ctx, child, child_hash, other, child_map, -mate_score, -best,
                                    r.node, false);
                }
            }
            flush_node_counts(ctx);
            r.score = v;
            best = std::max(best, v);
        }
        std::stable_sort(roots.begin(), roots.end(),
                         [](root_entry const& a, root_entry const& b) { return a.score > b.score; });
        result.best = roots[0].mv;
        result.score = roots[0].score;
    }
    for (root_entry& r : roots) ctx.give_back(r.node.next);
    return result;
}
