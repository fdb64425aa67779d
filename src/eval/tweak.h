// Evaluation parameter tuning against reference evaluations.
#pragma once

#include <cstdint>

// Runs the tuning loop, its random choices drawn from a source seeded with
// seed; does not return.
void run_tweak(uint64_t seed);
