// The clock: microsecond timestamps and exact scaling of durations.
#include "util/clock.h"

#include <sys/time.h>

namespace {

// Greatest common divisor of |a| and |b|; gcd(0, b) = |b|.
int64_t gcd(int64_t a, int64_t b) {
    uint64_t x = a < 0 ? 0 - static_cast<uint64_t>(a) : static_cast<uint64_t>(a);
    uint64_t y = b < 0 ? 0 - static_cast<uint64_t>(b) : static_cast<uint64_t>(b);
    while (x != 0) {
        uint64_t const r = y % x;
        y = x;
        x = r;
    }
    return static_cast<int64_t>(y);
}

}  // namespace

timestamp now() {
    timeval tv;
    gettimeofday(&tv, nullptr);
    return static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

// Divides num and den by their common divisor, then value and the reduced
// den by theirs, so that the product stays small in the common cases.
// A zero den gives 0 rather than a division fault.
int64_t scale(int64_t value, int64_t num, int64_t den) {
    if (den == 0) return 0;
    int64_t const g1 = gcd(num, den);
    num /= g1;
    den /= g1;
    int64_t const g2 = gcd(value, den);
    value /= g2;
    den /= g2;
    return num * value / den;
}
