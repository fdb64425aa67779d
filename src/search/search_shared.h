// What the threads of one calculation share while they search: counters, limits, abort flag.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>

#include "util/clock.h"

constexpr timestamp no_deadline = std::numeric_limits<timestamp>::max();

// The state that the search threads of one worker pool share without locks
// (relaxed atomics). Each pool owns one, and every search context of the
// pool points at it, so that two pools in one process never see each other's
// abort flag, limits or counts.
//
// The limits are those of the running calculation, kept by its manager: the
// moment after which it is to be aborted (no_deadline: none) and its node
// budget (0: none). Every search thread checks both whenever it hands its
// node count on (about every thousand nodes) and raises the abort flag
// itself once one is passed, so that an abort does not wait for another
// thread to be scheduled, and a budget ends the search at the same node in
// every run of one thread. deadline_reached or node_limit_reached then tells
// the manager why. The fields that every node reads or writes sit on cache
// lines of their own.
struct search_shared {
    alignas(64) std::atomic<uint64_t> full_width_nodes{0};
    alignas(64) std::atomic<uint64_t> quiescence_nodes{0};
    alignas(64) std::atomic<bool> abort{false};
    alignas(64) std::atomic<timestamp> deadline{no_deadline};
    std::atomic<uint64_t> node_limit{0};
    std::atomic<bool> deadline_reached{false};
    std::atomic<bool> node_limit_reached{false};
    // The manager's running iteration, which the helpers follow (0 between
    // calculations).
    std::atomic<int> iteration_depth{0};

    bool aborted() const { return abort.load(std::memory_order_relaxed); }
    void set_abort(bool value) { abort.store(value, std::memory_order_relaxed); }

    // The nodes of the running calculation that the threads have handed on.
    uint64_t searched_nodes() const {
        return full_width_nodes.load(std::memory_order_relaxed) +
               quiescence_nodes.load(std::memory_order_relaxed);
    }
    // Whether the running calculation has a node budget and has spent it.
    bool node_budget_spent() const {
        uint64_t const budget = node_limit.load(std::memory_order_relaxed);
        return budget != 0 && searched_nodes() >= budget;
    }
    // Raises the abort flag once the deadline has passed or the node budget
    // is spent, with deadline_reached or node_limit_reached set to say
    // which. Does nothing when the search is aborted already.
    void check_limits() {
        if (aborted()) return;
        timestamp const d = deadline.load(std::memory_order_relaxed);
        if (d != no_deadline && now() > d) {
            deadline_reached.store(true, std::memory_order_relaxed);
            set_abort(true);
        } else if (node_budget_spent()) {
            node_limit_reached.store(true, std::memory_order_relaxed);
            set_abort(true);
        }
    }
    // Clears the limits and the flags that report them (a new calculation);
    // the abort flag and the counters are left as they are.
    void reset_limits() {
        deadline.store(no_deadline, std::memory_order_relaxed);
        node_limit.store(0, std::memory_order_relaxed);
        deadline_reached.store(false, std::memory_order_relaxed);
        node_limit_reached.store(false, std::memory_order_relaxed);
    }
};
