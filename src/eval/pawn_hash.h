// The process-wide pawn-structure hash table, shared by all search threads without locks.
#pragma once

#include <atomic>
#include <cstdint>
#include <ostream>

#include "board/position.h"
#include "board/types.h"
#include "eval/score.h"

// Entry layout: three 64-bit words, each read and written as one relaxed
// atomic access so that no single word can tear.
//   check  = key ^ data ^ passed
//   data   = bits 0..15 white mg, 16..31 black mg, 32..47 white eg, 48..63 black eg
//   passed = the passed pawns of both colours
// A reader that meets an entry half-written by another thread (or one stored
// for a different key) sees check ^ data ^ passed != key and recomputes.
// A zero-filled entry matches key 0, the position without pawns, with zero
// scores and no passed pawns, which is also what computation gives.
struct pawn_hash_entry {
    std::atomic<uint64_t> check;
    std::atomic<uint64_t> data;
    std::atomic<uint64_t> passed;
    uint64_t reserved;  // pads the entry to 32 bytes so it never straddles a cache line
};

// Sizes the table to megabytes * 32768 entries. Keeps the table (and its
// contents) when the size is unchanged; otherwise maps a zero-filled one.
// Returns false, leaving no table, when the memory cannot be had.
bool init_pawn_hash(int megabytes);
// Number of entries of the current table (0 before the first init_pawn_hash).
uint64_t pawn_hash_entry_count();

// Fills the pawn-structure scores of both colours and the passed pawns of the
// position, from the table when the entry matches, otherwise by computing and
// storing them. Without a table the values are computed every time.
void probe_pawn_structure(position const& p, score (&scores)[2], bitboard& passed);
// The entry of the key (nullptr without a table), with a prefetch of its
// cache line, so that the evaluation can do other work while it arrives.
pawn_hash_entry* prefetch_pawn_entry(uint64_t key);
// probe_pawn_structure on the entry prefetch_pawn_entry gave for the position.
void probe_pawn_structure(position const& p, pawn_hash_entry* entry, score (&scores)[2], bitboard& passed);
// Writes an entry for the key (passed pawns, then data, then check word).
void store_pawn_entry(uint64_t key, score white_score, score black_score, bitboard passed);
// Reads the entry of the key; true and the stored values when it matches.
bool lookup_pawn_entry(uint64_t key, score& white_score, score& black_score, bitboard& passed);
// Sets the check word of the key's entry to 0, so the next probe recomputes.
void invalidate_pawn_entry(uint64_t key);

struct pawn_hash_stats {
    uint64_t hits;
    uint64_t misses;
};
// Returns the hit and miss counters and sets both to 0.
pawn_hash_stats read_and_reset_pawn_hash_stats();
// Writes the four report lines (title, hits, misses, empty line).
void write_pawn_hash_stats(std::ostream& out, pawn_hash_stats stats);
