// The seeded cursor over the random pool, and the saved-state stack.
#include "util/random.h"

#include <cstdlib>
#include <iostream>
#include <mutex>
#include <vector>

namespace {

// Offset the seed is added to; seed 0 starts reading at this byte.
constexpr uint64_t seed_base = 3840;
// The largest cursor a draw may read eight bytes from.
constexpr uint64_t last_cursor = random_pool_size - 9;

std::mutex random_mutex;
uint64_t seed = 0;
uint64_t cursor = seed_base;
std::vector<uint64_t> saved_states;  // seed, cursor pairs

}  // namespace

void init_random(uint64_t new_seed) {
    std::lock_guard<std::mutex> lock(random_mutex);
    seed = new_seed;
    cursor = (new_seed + seed_base) % random_pool_size;
}

uint64_t get_random_64() {
    std::lock_guard<std::mutex> lock(random_mutex);
    cursor += 8;
    if (cursor > last_cursor) cursor = 0;
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | random_pool[cursor + i];
    return value;
}

void push_rng_state() {
    std::lock_guard<std::mutex> lock(random_mutex);
    saved_states.push_back(seed);
    saved_states.push_back(cursor);
}

void pop_rng_state() {
    std::lock_guard<std::mutex> lock(random_mutex);
    if (saved_states.size() < 2) {
        std::cerr << "Cannot pop rng state if empty" << std::endl;
        std::exit(1);
    }
    cursor = saved_states.back();
    saved_states.pop_back();
    seed = saved_states.back();
    saved_states.pop_back();
}
