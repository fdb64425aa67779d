// Which positions other threads are searching right now, so that a helper can leave them alone.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "board/types.h"
#include "search/transposition_table.h"

// A small table of the positions that the threads of one pool are searching
// at the moment, filled only by searches that share their work (more than
// one worker). A thread claims a child before it searches it and releases it
// afterwards; a helper, whose result only fills the transposition table,
// passes over a later move whose child another thread has claimed, so that
// the threads on one root move spread over its subtrees instead of all
// searching the same one. A slot holds one key; two positions that meet in a
// slot only cost a skipped or a doubled search, never a wrong result. Every
// slot is a relaxed atomic.
namespace work_claims {

constexpr int slot_bits = 12;

// The key of a position: the transposition table's key, never 0 (0 marks an
// empty slot).
inline uint64_t key(uint64_t hash, color side) {
    uint64_t const k = effective_key(hash, side);
    return k ? k : 1;
}

class table {
public:
    std::atomic<uint64_t>& slot(uint64_t k) {
        return slots_[(k * 0x9e3779b97f4a7c15ULL) >> (64 - slot_bits)];
    }
    bool claimed(uint64_t k) { return slot(k).load(std::memory_order_relaxed) == k; }

private:
    alignas(64) std::atomic<uint64_t> slots_[size_t(1) << slot_bits]{};
};

// Claims k in a table for the life of the object, when active; the slot is
// given back only if it still holds k.
class claim {
public:
    claim(table& t, bool active, uint64_t k) : slot_(active ? &t.slot(k) : nullptr), k_(k) {
        if (slot_) slot_->store(k_, std::memory_order_relaxed);
    }
    ~claim() {
        if (!slot_) return;
        uint64_t expected = k_;
        slot_->compare_exchange_strong(expected, 0, std::memory_order_relaxed);
    }
    claim(claim const&) = delete;
    claim& operator=(claim const&) = delete;

private:
    std::atomic<uint64_t>* slot_;
    uint64_t k_;
};

}  // namespace work_claims
