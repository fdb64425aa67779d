// The seeded cursor over the random pool.
#include "util/random.h"

namespace {

// Offset the seed is added to; seed 0 starts reading at this byte.
constexpr uint64_t seed_base = 3840;
// The largest cursor a draw may read eight bytes from.
constexpr uint64_t last_cursor = random_pool_size - 9;

}  // namespace

void random_source::reseed(uint64_t seed) {
    seed_ = seed;
    cursor_ = (seed + seed_base) % random_pool_size;
}

uint64_t random_source::next() {
    cursor_ += 8;
    if (cursor_ > last_cursor) cursor_ = 0;
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | random_pool[cursor_ + i];
    return value;
}
