// The clock: microsecond timestamps and durations.
#pragma once

#include <cstdint>
#include <limits>

using timestamp = int64_t;  // microseconds since the Unix epoch (wall clock)
using duration = int64_t;   // microseconds

// No limit: the search runs until stopped from outside.
constexpr duration duration_max = std::numeric_limits<int64_t>::max();

// Current time of day in microseconds.
timestamp now();
// d * 1000 / 1000000, truncated toward zero.
constexpr int64_t to_milliseconds(duration d) { return d / 1000; }
constexpr duration from_milliseconds(int64_t n) { return n * 1000; }
// value * num / den truncated toward zero, reduced by common divisors first;
// 0 when den is 0.
int64_t scale(int64_t value, int64_t num, int64_t den);
