// The bench: a fixed set of positions searched to a fixed depth, whose total node count is the engine's
// signature.
#pragma once

#include <cstdint>

constexpr int bench_default_depth = 8;

struct bench_result {
    uint64_t nodes = 0;
    int64_t milliseconds = 0;
    int positions = 0;
};

// Searches every bench position to depth with one thread through the
// calculation manager, the way a GUI search runs: the table is cleared and
// the random source reseeded before each position, so the count depends on
// nothing but the program and the depth. Progress goes to standard error.
bench_result run_bench(int depth);

// The bench mode: runs the bench (depth from the argument when it holds
// one, else the default) and prints the time, node and rate lines that
// engine-testing frameworks read. Returns the exit status.
int bench_mode(char const* depth_argument);
