// The pawn-structure hash table of one engine, shared by the threads of its pool without locks.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ostream>

#include "board/position.h"
#include "board/types.h"
#include "eval/score.h"
#include "util/thread_counters.h"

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

struct pawn_hash_stats {
    uint64_t hits;
    uint64_t misses;
};

// One table, owned by an engine (or a test, or a mode that evaluates outside
// a search) and shared by the threads of its worker pools; two tables never
// see each other's entries or counts. Probes, stores and prefetches may run
// on any number of threads at once; resize only while nothing probes.
// Without a table (before the first resize, or when mapping failed) every
// probe computes the pawn structure and stores nothing.
class pawn_hash_table {
public:
    pawn_hash_table() = default;
    ~pawn_hash_table();
    pawn_hash_table(pawn_hash_table const&) = delete;
    pawn_hash_table& operator=(pawn_hash_table const&) = delete;

    // Sizes the table to megabytes * 32768 entries. Keeps the table (and its
    // contents) when the size is unchanged; otherwise maps a zero-filled one.
    // Returns false, leaving no table, when the memory cannot be had.
    bool resize(int megabytes);
    // Number of entries of the current table (0 without one).
    uint64_t entry_count() const { return count_; }

    // The entry of the key (nullptr without a table), with a prefetch of its
    // cache line, so that the evaluation can do other work while it arrives.
    pawn_hash_entry* prefetch(uint64_t key) {
        if (!count_) return nullptr;
        pawn_hash_entry* e = &entry_of(key);
        __builtin_prefetch(e);
        return e;
    }
    // Fills the pawn-structure scores of both colours and the passed pawns of
    // the position from the entry prefetch gave for it when that matches,
    // otherwise by computing them and storing them there.
    void probe(position const& p, pawn_hash_entry* entry, score (&scores)[2], bitboard& passed);
    // probe on the position's own entry.
    void probe(position const& p, score (&scores)[2], bitboard& passed) {
        probe(p, count_ ? &entry_of(p.pawn_hash) : nullptr, scores, passed);
    }

    // Writes an entry for the key (passed pawns, then data, then check word).
    void store(uint64_t key, score white_score, score black_score, bitboard passed);
    // Reads the entry of the key; true and the stored values when it matches.
    bool lookup(uint64_t key, score& white_score, score& black_score, bitboard& passed) const;
    // Sets the check word of the key's entry to 0, so the next probe recomputes.
    void invalidate(uint64_t key);

    // Returns the hit and miss counters and sets both to 0.
    pawn_hash_stats read_and_reset_statistics();

private:
    // The slot of a key: the high half of key * count_, which maps the
    // uniform keys evenly onto any table size with a multiply where a modulo
    // would need a 64-bit division. Keys that differ only in their low bits
    // share a slot.
    pawn_hash_entry& entry_of(uint64_t key) const {
        return entries_[uint64_t((unsigned __int128)key * count_ >> 64)];
    }
    void release();

    pawn_hash_entry* entries_ = nullptr;  // mapped from the operating system
    size_t bytes_ = 0;
    uint64_t count_ = 0;
    counter_block<2> counters_;  // hits and misses, bumped by the probes of every thread
};

// Writes the four report lines (title, hits, misses, empty line).
void write_pawn_hash_stats(std::ostream& out, pawn_hash_stats stats);
