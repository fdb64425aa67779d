// The random source: a fixed pool of bytes read from a seeded cursor.
#pragma once

#include <cstdint>

constexpr int random_pool_size = 31200;
extern const uint8_t random_pool[random_pool_size];

// Sets seed and cursor = (seed + 3840) mod 31200.
void init_random(uint64_t seed);
// Next 64-bit little-endian value of the pool (thread-safe).
uint64_t get_random_64();
// Saves seed and cursor on the state stack.
void push_rng_state();
// Restores the last saved state; exits with status 1 when none is saved.
void pop_rng_state();
