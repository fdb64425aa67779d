// The move buffer of one thread's staged generators, used as a stack.
#pragma once

#include <memory>

#include "board/move.h"
#include "board/types.h"

// The records the staged generators of one thread write their lists into:
// each node's generator writes at the cursor and puts the cursor back when
// the node returns. One node holds at most one whole position's moves at a
// time (each phase restarts at the node's start; the quiescence node's quiet
// checks and its "any quiet move?" test add non-captures behind its
// captures, both together at most the legal moves), i.e. max_legal_moves
// records. The deepest stack of live generators is one per full-width ply
// (max_search_depth levels; internal deepening, razoring and the null move
// all run before the node's own generator exists) plus one per quiescence
// level (depth max_quiescence_depth..1, the search clamps larger depths;
// depth 0 returns before generating); 2 more levels of margin. About 2.8 MB.
struct move_stack {
    static constexpr int move_buffer_size = (max_search_depth + max_quiescence_depth + 2) * max_legal_moves;

    std::unique_ptr<move_info[]> move_buffer{new move_info[move_buffer_size]};
    move_info* cursor = move_buffer.get();  // first free record of the move buffer

    move_info* buffer_begin() { return move_buffer.get(); }
    // Points the cursor at the start of the buffer (start of a job).
    void reset_cursor() { cursor = move_buffer.get(); }
};
