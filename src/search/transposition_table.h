// The process-wide, lock-free transposition table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "board/move.h"
#include "board/types.h"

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

// Statistics; read_and_reset_tt_statistics resets all but entries.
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

// Releases the current table and maps a new, zeroed one, of at most half the
// machine's memory (a larger request is cut, with a line on standard error
// saying so). When mapping fails
// (a table above 4 MiB that would leave less than memory_room_bytes to map
// besides counts as failed) it prints "Memory allocation failed: <errno>"
// and retries with half the size down to 4 MiB; returns false when no table
// could be mapped (the engine then runs without one). Counters are kept.
bool init_transposition_table(int megabytes);

// Fills the table with zeros (no search may run meanwhile).
void clear_transposition_table();

// Looks the position up. Always sets mv (piece none on a miss); sets
// evaluation on a match and score when the stored depth suffices. Returns
// the bound type when the entry decides the node for (alpha, beta), else 0.
int lookup_transposition_table(uint64_t hash, color side, int depth, int ply, int alpha, int beta, int& score,
                               move& mv, int& evaluation);

// The key a position is filed under: its hash, complemented for black to
// move, so that the two sides of one placement never share an entry.
inline uint64_t effective_key(uint64_t hash, color side) { return side == white ? hash : ~hash; }

// The current table, seen by the inline prefetch below: its first bucket
// (null without a table) and the mask that turns a key into a bucket index.
namespace tt_detail {
struct tt_bucket;
extern tt_bucket* table;
extern uint64_t bucket_mask;
constexpr int bucket_bytes = 64;
}  // namespace tt_detail

// Starts loading the bucket of a position that will be looked up soon.
inline void prefetch_transposition_table(uint64_t hash, color side) {
    uint64_t const key = effective_key(hash, side);
    if (tt_detail::table)
        __builtin_prefetch(reinterpret_cast<char const*>(tt_detail::table) +
                           (key & tt_detail::bucket_mask) * tt_detail::bucket_bytes);
}

// Stores a search result; the bound type follows from score against alpha
// and beta. Depths above 511 are stored as 511.
void store_transposition_table(uint64_t hash, color side, int depth, int ply, int score, int alpha, int beta,
                               move const& mv, uint8_t clock, int evaluation);

// Returns the counters and resets hits, best moves, misses and collisions.
tt_statistics read_and_reset_tt_statistics();

// Buckets of the current table; 0 when there is none.
uint64_t tt_bucket_count();

// The move stored for a position, piece none when there is none; unlike a
// lookup it counts in no statistics (it serves the output, not the search).
move transposition_table_move(uint64_t hash, color side);

// How full the table is with entries of the given clock, in thousandths,
// from a sample of its first thousand entries (all of a smaller table).
int transposition_table_permille(uint8_t clock);

// Mapping seam for tests: a function returning `length` bytes of zeroed,
// page-aligned memory, or MAP_FAILED with errno set. nullptr restores mmap.
using tt_map_function = void* (*)(size_t length);
void set_tt_map_function(tt_map_function f);
