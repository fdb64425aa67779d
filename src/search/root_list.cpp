// Root move lists of the calculation manager and the pool of their variation nodes.
#include "search/root_list.h"

void insert_root_entry(std::vector<root_entry>& list, int32_t key, move_info const& info, pv_node* chain) {
    auto at = list.begin();
    while (at != list.end() && int32_t(at->score) >= key) ++at;
    list.insert(at, root_entry{int16_t(key), info, chain});
}

bool contains_move(std::vector<root_entry> const& list, move const& m) {
    for (root_entry const& e : list)
        if (e.info.mv == m) return true;
    return false;
}

pv_node_pool::~pv_node_pool() {
    while (head_) {
        pv_node* n = head_;
        head_ = n->next;
        delete n;
    }
}

pv_node* pv_node_pool::take() {
    pv_node* n = head_;
    if (!n) return new pv_node();
    head_ = n->next;
    if (!head_) tail_ = nullptr;
    --size_;
    n->mv = move{};
    n->next = nullptr;
    return n;
}

void pv_node_pool::give_back(pv_node* chain) {
    while (chain) {
        pv_node* const n = chain;
        chain = chain->next;
        if (size_ >= capacity) {
            delete n;
            continue;
        }
        n->next = nullptr;
        if (tail_)
            tail_->next = n;
        else
            head_ = n;
        tail_ = n;
        ++size_;
    }
}

void release_root_list(std::vector<root_entry>& list, pv_node_pool& pool) {
    for (root_entry& e : list) pool.give_back(e.chain);
    list.clear();
}
