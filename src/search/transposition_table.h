// The lock-free transposition table that the threads of an engine share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "board/move.h"
#include "board/types.h"
#include "util/thread_counters.h"

// Design note.
// The table is an array of 64-byte buckets, four 16-byte entries each, mapped
// page-aligned straight from the operating system. Positions are keyed by the
// "effective key": the position hash with white to move, its complement with
// black to move; the bucket is the key's low bits.
//
// Entry word 0 (data), from bit 0: clock 8 | depth 9 | move flags 6 |
// piece 3 | source 6 | target 6 | captured 3 | zero 5 | bound 2 | score 16.
// Entry word 1 (check): evaluation 16 | bits 16..63 of (key ^ word 0).
// An entry matches when bits 16..63 of (word 0 ^ word 1 ^ key) are zero, so an
// entry whose two words come from different writers simply fails to match;
// that is why threads can share the table without locks (each word is one
// relaxed 64-bit atomic access). Mate scores are stored relative to the node.
//
// Replacement: the same position is always overwritten; otherwise the
// shallowest entry written under another clock value, or, when all four carry
// the current clock, the shallowest of all (earliest slot on ties).
//
// Without a table (every mapping attempt failed) lookups miss and stores do
// nothing.

// Bound types of an entry and results of a lookup (0: no cutoff).
constexpr int tt_exact = 1;
constexpr int tt_lower_bound = 2;  // the score is at least the stored one
constexpr int tt_upper_bound = 3;  // the score is at most the stored one

// Evaluation value meaning "not computed".
constexpr int tt_no_evaluation = no_evaluation;

// A table's statistics; read_and_reset_statistics resets all but entries.
struct tt_statistics {
    uint64_t entries = 0;     // stores that filled an empty slot
    uint64_t hits = 0;        // lookups that decided the node
    uint64_t best_moves = 0;  // lookups that only gave a move
    uint64_t misses = 0;
    uint64_t collisions = 0;  // stores that displaced another position
};

// Table size in MiB for a request of `megabytes`: the largest power of two
// strictly below it, at least 4.
uint64_t transposition_table_size_mib(int64_t megabytes);

// The key a position is filed under: its hash, complemented for black to
// move, so that the two sides of one placement never share an entry.
inline uint64_t effective_key(uint64_t hash, color side) { return side == white ? hash : ~hash; }

namespace tt_detail {
struct tt_bucket;
constexpr int bucket_bytes = 64;
}  // namespace tt_detail

// One table, owned by an engine (or a test) and shared by the threads of its
// worker pool; two tables never see each other's entries. Lookups, stores
// and prefetches may run on any number of threads at once; resize and
// clear only while no search runs.
class transposition_table {
public:
    transposition_table() = default;  // no table yet: lookups miss, stores do nothing
    ~transposition_table();
    transposition_table(transposition_table const&) = delete;
    transposition_table& operator=(transposition_table const&) = delete;

    // Releases the current table and maps a new, zeroed one, of at most half
    // the machine's memory (a larger request is cut, with a line on standard
    // error saying so). When mapping fails (a table above 4 MiB that would
    // leave less than memory_room_bytes to map besides counts as failed) it
    // prints "Memory allocation failed: <errno>" and retries with half the
    // size down to 4 MiB; returns false when no table could be mapped (the
    // engine then runs without one).
    bool resize(int megabytes);

    // Fills the table with zeros (no search may run meanwhile).
    void clear();

    // Looks the position up. Always sets mv (piece none on a miss); sets
    // evaluation on a match and score when the stored depth suffices.
    // Returns the bound type when the entry decides the node for (alpha,
    // beta), else 0.
    int lookup(uint64_t hash, color side, int depth, int ply, int alpha, int beta, int& score, move& mv,
               int& evaluation) const;

    // Starts loading the bucket of a position that will be looked up soon.
    void prefetch(uint64_t hash, color side) const {
        if (buckets_)
            __builtin_prefetch(reinterpret_cast<char const*>(buckets_) +
                               (effective_key(hash, side) & mask_) * tt_detail::bucket_bytes);
    }

    // Stores a search result; the bound type follows from score against
    // alpha and beta. Depths above 511 are stored as 511.
    void store(uint64_t hash, color side, int depth, int ply, int score, int alpha, int beta, move const& mv,
               uint8_t clock, int evaluation);

    // Buckets of the current table; 0 when there is none.
    uint64_t bucket_count() const { return count_; }
    // The size of the current table in MiB; 0 when there is none.
    uint64_t size_mib() const { return count_ * tt_detail::bucket_bytes >> 20; }

    // The move stored for a position, piece none when there is none; unlike
    // a lookup it counts in no statistics (it serves the output, not the
    // search).
    move stored_move(uint64_t hash, color side) const;

    // How full the table is with entries of the given clock, in thousandths,
    // from a sample of its first thousand entries (all of a smaller table).
    int permille(uint8_t clock) const;

    // Returns the probe and store counters of this table and resets hits,
    // best moves, misses and collisions. They outlive a resize.
    tt_statistics read_and_reset_statistics();

private:
    void release();
    bool map(uint64_t bytes);

    tt_detail::tt_bucket* buckets_ = nullptr;
    uint64_t mask_ = 0;  // turns a key into a bucket index
    uint64_t count_ = 0;
    mutable counter_block<5> counters_;  // bumped by the probes of every thread
};

// Mapping seam for tests: a function returning `length` bytes of zeroed,
// page-aligned memory, or MAP_FAILED with errno set. nullptr restores mmap.
using tt_map_function = void* (*)(size_t length);
void set_tt_map_function(tt_map_function f);
