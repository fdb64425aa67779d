// The random source: a fixed pool of bytes read from a seeded cursor.
#pragma once

#include <cstdint>

constexpr int random_pool_size = 31200;
extern const uint8_t random_pool[random_pool_size];

// A seeded cursor over the random pool. It is a plain value, owned by what
// draws from it (an engine, a worker pool, a mode, the Zobrist key set-up)
// and used by one thread at a time, so that two owners draw independently
// and without a lock; a copy saves its state. The same seed gives the same
// sequence on every machine.
class random_source {
public:
    // Seeded with 0.
    random_source() { reseed(0); }
    // Seeded with seed (see reseed).
    explicit random_source(uint64_t seed) { reseed(seed); }

    // Sets the seed and the cursor to (seed + 3840) mod 31200.
    void reseed(uint64_t seed);
    // The next 64-bit little-endian value of the pool: the cursor moves on
    // eight bytes (back to 0 past the last whole word) and the word there is
    // read.
    uint64_t next();
    // The seed last set.
    uint64_t seed() const { return seed_; }

private:
    uint64_t seed_ = 0;
    uint64_t cursor_ = 0;
};
