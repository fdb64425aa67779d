// Building the global tables that every mode reads.
#pragma once

#include <cstdint>

// Builds, in dependency order, the magic attack tables, the piece-square
// tables, the evaluation parameters with their derived tables, seeds the
// random source and draws the Zobrist keys. Runs once at start-up; tests,
// benchmarks and fuzzers call it too.
void init_global_tables(uint64_t seed);
