// Principal-variation alpha-beta search and quiescence search.
#pragma once

#include <cstdint>

#include "board/position.h"
#include "search/pv_node.h"
#include "search/search_context.h"
#include "search/search_shared.h"

// The scores (mate_score, mate_in, is_mate, ...) are those of board/types.h.

// Adds the nodes a context has counted to its pool's counters. The search
// does this every few hundred nodes by itself; whoever drives it calls this
// when a search returns so that the totals are exact afterwards.
void flush_node_counts(search_context& ctx);

// True when the search in ctx is to return at once: the whole calculation is
// aborted or this context's job was cancelled.
inline bool search_stopped(search_context const& ctx) {
    return ctx.shared->aborted() || ctx.cancelled.load(std::memory_order_relaxed);
}

// Full-width search of a node; depth counts sixths of a ply (6 * d + 41 at
// the root child of iteration d). The position is only read.
int search(int depth, int ply, search_context& ctx, position const& p, uint64_t hash, color side,
           check_map const& map, int alpha, int beta, pv_node& node, bool null_move_child);

// Quiescence search over captures (all evasions in check).
int quiescence_search(int ply, int qdepth, search_context& ctx, position const& p, uint64_t hash, color side,
                      check_map const& map, int alpha, int beta, int evaluation);
