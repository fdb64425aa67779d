// Statistics counters that every thread bumps in a slot of its own.
#pragma once

#include <atomic>
#include <cstdint>

// K process-wide counters bumped by many threads at a high rate (table
// probes), one set per Tag type. One shared counter would bounce its cache
// line between the threads at every bump, so each thread counts in a
// 64-byte slot of its own, claimed on its first bump and given back when it
// ends (its counts stay until the next read); threads beyond the last slot
// share slot 0. Bumps are relaxed atomic additions and reads sum all slots,
// so no count is lost.
template <typename Tag, int K>
class thread_counters {
public:
    // Adds one to counter i of the calling thread's slot.
    static void bump(int i) { own().values[i].fetch_add(1, std::memory_order_relaxed); }

    // The sum of counter i over all slots.
    static uint64_t sum(int i) {
        uint64_t total = 0;
        for (slot const& s : slots) total += s.values[i].load(std::memory_order_relaxed);
        return total;
    }

    // The sum of counter i over all slots, setting them to 0.
    static uint64_t take(int i) {
        uint64_t total = 0;
        for (slot& s : slots) total += s.values[i].exchange(0, std::memory_order_relaxed);
        return total;
    }

private:
    static constexpr int slot_count = 64;
    struct alignas(64) slot {
        std::atomic<uint64_t> values[K] = {};
    };
    static_assert(sizeof(std::atomic<uint64_t>) * K <= 64, "one slot fills at most one cache line");

    // Gives a claimed slot back when its thread ends.
    struct release {
        std::atomic<bool>* taken = nullptr;
        ~release() {
            if (taken) taken->store(false, std::memory_order_release);
        }
    };

    // The calling thread's slot, claiming a free one on its first use.
    static slot& own() {
        thread_local slot* mine = nullptr;
        if (mine) return *mine;
        thread_local release releaser;
        mine = &slots[0];
        for (int i = 1; i < slot_count; ++i)
            if (!taken[i].exchange(true, std::memory_order_acquire)) {
                releaser.taken = &taken[i];
                mine = &slots[i];
                break;
            }
        return *mine;
    }

    static inline slot slots[slot_count];
    static inline std::atomic<bool> taken[slot_count] = {};
};
