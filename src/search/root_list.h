// Root move lists of the calculation manager and the pool of their variation nodes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "board/move.h"
#include "search/pv_node.h"

// One root move: its score (the random key in the first iteration), the move
// and its variation chain. The chain's first node holds the root move, its
// second node is where a job's search writes the reply and links the rest.
struct root_entry {
    int16_t score;
    move_info info;
    pv_node* chain;
};

// Inserts in front of the first entry whose score is smaller than key, so
// that equal scores keep their arrival order. The key is compared as given
// (32 bits) and stored as its low 16 bits.
void insert_root_entry(std::vector<root_entry>& list, int32_t key, move_info const& info, pv_node* chain);

// True when some entry of the list holds move m.
bool contains_move(std::vector<root_entry> const& list, move const& m);

// Spare variation nodes for the root lists. The free list keeps at most
// `capacity` nodes: chains returned from the searches carry nodes that the
// workers allocated, and the surplus is deleted so that the pool stays bounded.
class pv_node_pool {
public:
    static constexpr size_t capacity = 4096;

    pv_node_pool() = default;
    pv_node_pool(pv_node_pool const&) = delete;
    pv_node_pool& operator=(pv_node_pool const&) = delete;
    ~pv_node_pool();

    // An empty node (piece none, no successor), reused or allocated.
    pv_node* take();
    // Takes back a whole chain; null is ignored.
    void give_back(pv_node* chain);
    // Nodes on the free list.
    size_t size() const { return size_; }

private:
    pv_node* head_ = nullptr;
    pv_node* tail_ = nullptr;
    size_t size_ = 0;
};

// Gives every entry's chain back to the pool and empties the list.
void release_root_list(std::vector<root_entry>& list, pv_node_pool& pool);
