// Building the global tables that every mode reads.
#pragma once

// Builds, in dependency order, the magic attack tables, the piece-square
// tables, the evaluation parameters with their derived tables and the
// Zobrist keys. Runs once at start-up; tests, benchmarks and fuzzers call it
// too. (The random numbers of searches and modes come from sources their
// owners seed; see util/random.h.)
void init_global_tables();
