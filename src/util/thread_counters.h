// Statistics counters that every thread bumps in a slot of its own.
#pragma once

#include <atomic>
#include <cstdint>

// Counters bumped by many threads at a high rate (table probes). One shared
// counter would bounce its cache line between the threads at every bump, so
// each thread counts in a 64-byte slot of its own: every thread claims a
// slot number on its first bump and gives it back when it ends (its counts
// stay until the next read); threads beyond the last slot share slot 0.
// Bumps are relaxed atomic additions and reads sum all slots, so no count is
// lost.
namespace thread_slots {

constexpr int count = 64;

// Gives a claimed slot number back when its thread ends.
struct release {
    std::atomic<bool>* taken = nullptr;
    ~release() {
        if (taken) taken->store(false, std::memory_order_release);
    }
};

// The calling thread's slot number, claiming a free one on its first use.
inline int own() {
    static std::atomic<bool> taken[count] = {};
    thread_local int mine = -1;
    if (mine >= 0) return mine;
    thread_local release releaser;
    mine = 0;
    for (int i = 1; i < count; ++i)
        if (!taken[i].exchange(true, std::memory_order_acquire)) {
            releaser.taken = &taken[i];
            mine = i;
            break;
        }
    return mine;
}

}  // namespace thread_slots

// K counters of one owner (a transposition or pawn table), a slot per thread.
template <int K>
class counter_block {
public:
    // Adds one to counter i of the calling thread's slot.
    void bump(int i) { slots_[thread_slots::own()].values[i].fetch_add(1, std::memory_order_relaxed); }

    // The sum of counter i over all slots.
    uint64_t sum(int i) const {
        uint64_t total = 0;
        for (slot const& s : slots_) total += s.values[i].load(std::memory_order_relaxed);
        return total;
    }

    // The sum of counter i over all slots, setting them to 0.
    uint64_t take(int i) {
        uint64_t total = 0;
        for (slot& s : slots_) total += s.values[i].exchange(0, std::memory_order_relaxed);
        return total;
    }

private:
    struct alignas(64) slot {
        std::atomic<uint64_t> values[K] = {};
    };
    static_assert(sizeof(std::atomic<uint64_t>) * K <= 64, "one slot fills at most one cache line");
    slot slots_[thread_slots::count];
};
