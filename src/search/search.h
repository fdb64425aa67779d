// Principal-variation alpha-beta search and quiescence search.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>

#include "board/position.h"
#include "search/pv_node.h"
#include "search/search_context.h"
#include "util/clock.h"

// Scores: mate_score is mate now and also the widest window bound (and
// -mate_score the result of an aborted search); a side mated at ply p scores
// p - mate_score. Beyond +-mate_threshold a score is a mate.
constexpr int mate_score = 31000;
constexpr int mate_threshold = 30000;

// Whether a score is a mate for the side it belongs to.
constexpr bool is_mate_win(int s) { return s > mate_threshold; }
// Whether a score is a mate in either direction.
constexpr bool is_mate(int s) { return s > mate_threshold || s < -mate_threshold; }
// The moves to mate of a mate score: n for the side that mates in n moves
// (mate_score + 1 - 2n), -n for the side mated in n (mated at ply 2n);
// division truncates toward zero.
constexpr int moves_to_mate(int s) { return s > 0 ? (mate_score + 1 - s) / 2 : -(mate_score + s) / 2; }

// Process-wide node counters and the abort flag, shared by all threads
// without locks (relaxed atomics).
extern std::atomic<uint64_t> full_width_nodes;
extern std::atomic<uint64_t> quiescence_nodes;
extern std::atomic<bool> abort_search;

// The limits of the running calculation, kept by the calculation manager:
// the moment after which it is to be aborted (no_deadline: none) and its
// node budget (0: none). Every search thread checks both whenever it hands
// its node count on (about every thousand nodes) and raises the abort flag
// itself once one is passed, so that an abort does not wait for another
// thread to be scheduled, and a budget ends the search at the same node in
// every run of one thread. deadline_reached or node_limit_reached then tells
// the manager why.
constexpr timestamp no_deadline = std::numeric_limits<timestamp>::max();
extern std::atomic<timestamp> search_deadline;
extern std::atomic<uint64_t> search_node_limit;
extern std::atomic<bool> deadline_reached;
extern std::atomic<bool> node_limit_reached;

// The nodes of the running calculation that the threads have handed on.
inline uint64_t searched_nodes() {
    return full_width_nodes.load(std::memory_order_relaxed) +
           quiescence_nodes.load(std::memory_order_relaxed);
}
// Whether the running calculation has a node budget and has spent it.
inline bool node_budget_spent() {
    uint64_t const budget = search_node_limit.load(std::memory_order_relaxed);
    return budget != 0 && searched_nodes() >= budget;
}
// Raises the abort flag once the deadline has passed or the node budget is
// spent, with deadline_reached or node_limit_reached set to say which.
// Does nothing when the search is aborted already.
void check_search_limits();

// Adds the nodes a context has counted to the shared counters. The search
// does this every few hundred nodes by itself; whoever drives it calls this
// when a search returns so that the totals are exact afterwards.
void flush_node_counts(search_context& ctx);

inline bool search_aborted() { return abort_search.load(std::memory_order_relaxed); }
inline void set_abort(bool value) { abort_search.store(value, std::memory_order_relaxed); }
// True when the search in ctx is to return at once: the whole calculation is
// aborted or this context's job was cancelled.
inline bool search_stopped(search_context const& ctx) {
    return search_aborted() || ctx.cancelled.load(std::memory_order_relaxed);
}

// Full-width search of a node; depth counts sixths of a ply (6 * d + 41 at
// the root child of iteration d). The position is only read.
int search(int depth, int ply, search_context& ctx, position const& p, uint64_t hash, color side,
           check_map const& map, int alpha, int beta, pv_node& node, bool null_move_child);

// Quiescence search over captures (all evasions in check).
int quiescence_search(int ply, int qdepth, search_context& ctx, position const& p, uint64_t hash, color side,
                      check_map const& map, int alpha, int beta, int evaluation);
