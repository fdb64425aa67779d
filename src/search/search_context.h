// Per-thread search state: age clock, node free list, move buffer, history, killers, path.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "board/move.h"
#include "movegen/move_history.h"
#include "movegen/move_stack.h"
#include "search/pv_node.h"
#include "search/seen_positions.h"

class pawn_hash_table;
struct search_shared;
class transposition_table;

// Everything one worker thread needs to search, owned by that thread alone.
// The move buffer (the move_stack base) is a stack: each node's generator
// writes its lists at the cursor and puts the cursor back when the node
// returns (see move_stack). Principal-variation
// nodes are recycled through a free list and only allocated when it is empty.
//
// What the threads of the context's pool share is reached through three
// pointers that the pool sets before the context searches: `table`, the
// engine's transposition table, `pawns`, the engine's pawn-structure table,
// and `shared`, the counters, limits and abort flag.
//
// The one field another thread writes is `cancelled`: the calculation
// manager sets it to end this context's current job early (a helper whose
// calculation has ended).
struct search_context : move_stack {
    // Deepest full-width ply; a node at a higher ply goes to the quiescence search.
    static constexpr int max_full_width_ply = max_search_depth - 1;
    // Quiescence plies below a full-width leaf.
    static constexpr int max_quiescence_depth = ::max_quiescence_depth;
    // Killer plies: 0 .. max_full_width_ply + 1.
    static constexpr int killer_plies = max_full_width_ply + 2;

    transposition_table* table = nullptr;
    pawn_hash_table* pawns = nullptr;
    search_shared* shared = nullptr;
    // Nodes counted by this thread and not yet added to the shared counters
    // (see count_node in search.cpp).
    uint64_t pending_full_width = 0;
    uint64_t pending_quiescence = 0;
    std::atomic<bool> cancelled{false};  // this job only: like the abort flag, read at every node
    uint8_t clock = 0;                   // low byte of the job's clock, written into table entries
    int selective_depth = 0;             // deepest ply a node of the job has been searched at
    pv_node* free_head = nullptr;        // spare principal-variation nodes, linked by next
    pv_node* free_tail = nullptr;
    seen_positions seen{};
    move killers[2][killer_plies][2] = {};  // [side][ply][killer 1, killer 2]
    // Learnt quiet-move scores; they outlive the jobs, so that each search
    // starts from what the earlier ones found (zeroed when created).
    std::unique_ptr<move_history> history{new move_history()};

    // What the search knows of each ply of the current path: the static
    // evaluation of its node (no_evaluation in check or unknown) and the move
    // played from it (piece none for a pass). Index ply + 2, so that the two
    // plies before the root child read as empty.
    struct ply_entry {
        int evaluation = no_evaluation;
        int32_t piece = 0;
        int32_t target = 0;
    };
    static constexpr int path_plies = max_full_width_ply + 4;
    ply_entry path[path_plies] = {};
    ply_entry& at(int ply) { return path[ply + 2]; }

    search_context() = default;
    search_context(search_context const&) = delete;
    search_context& operator=(search_context const&) = delete;
    ~search_context() {
        while (free_head) {
            pv_node* n = free_head;
            free_head = n->next;
            delete n;
        }
    }

    // Returns an empty node (piece none, no successor), reusing a spare one.
    pv_node* take_node() {
        pv_node* n = free_head;
        if (!n) return new pv_node();
        free_head = n->next;
        if (!free_head) free_tail = nullptr;
        n->mv = move{};
        n->next = nullptr;
        return n;
    }

    // Appends a whole chain (the node and all nodes linked behind it) to the
    // tail of the free list. Null is ignored.
    void give_back(pv_node* chain) {
        if (!chain) return;
        if (free_tail)
            free_tail->next = chain;
        else
            free_head = chain;
        pv_node* last = chain;
        while (last->next) last = last->next;
        free_tail = last;
    }
};
