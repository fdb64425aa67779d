// The repetition history of the game and of the current search path.
#pragma once

#include <cstdint>

// Entry 0 is the game position after the last irreversible move, entry
// `count` the current position; repetitions are looked for from `base` on.
// The game part is kept at most max_game_entries long (the oldest entries are
// dropped) so that the search path always fits behind it.
struct seen_positions {
    static constexpr int capacity = 190;
    // Room the search needs behind the game part: the root child plus one
    // entry per ply of the deepest path.
    static constexpr int search_reserve = 42;
    static constexpr int max_game_entries = capacity - search_reserve;

    uint64_t hashes[capacity];
    int32_t count = 0;
    int32_t base = 0;

    // Restarts the history with one position (after an irreversible move).
    void reset(uint64_t hash) {
        hashes[0] = hash;
        count = 0;
        base = 0;
    }
    // Appends the position after a reversible move, dropping the oldest entry
    // when the game part is full.
    void push(uint64_t hash) {
        if (count + 1 >= max_game_entries) {
            for (int i = 0; i < count; ++i) hashes[i] = hashes[i + 1];
            hashes[count] = hash;
            if (base > 0) --base;
        } else {
            hashes[++count] = hash;
        }
    }
};
