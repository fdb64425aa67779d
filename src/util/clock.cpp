// The clock: microsecond timestamps and exact scaling of durations.
#include "util/clock.h"

#include <sys/time.h>

#include <limits>

namespace {

// Greatest common divisor of |a| and |b|; gcd(0, b) = |b|. 128 bits hold
// the 2^63 of gcd(-2^63, 0).
__int128 gcd(int64_t a, int64_t b) {
    uint64_t x = a < 0 ? 0 - static_cast<uint64_t>(a) : static_cast<uint64_t>(a);
    uint64_t y = b < 0 ? 0 - static_cast<uint64_t>(b) : static_cast<uint64_t>(b);
    while (x != 0) {
        uint64_t const r = y % x;
        y = x;
        x = r;
    }
    return y;
}

}  // namespace

timestamp now() {
    timeval tv;
    gettimeofday(&tv, nullptr);
    return static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

// Divides num and den by their common divisor, then value and the reduced
// den by theirs, so that the product stays small in the common cases; the
// product and quotient are taken in 128 bits, so the rare others neither
// wrap nor fault (a quotient beyond 64 bits is clamped). A zero den gives 0
// rather than a division fault.
int64_t scale(int64_t value, int64_t num, int64_t den) {
    if (den == 0) return 0;
    __int128 const g1 = gcd(num, den);
    __int128 const reduced_num = num / g1;
    __int128 const reduced_den = den / g1;
    __int128 const g2 = gcd(value, int64_t(reduced_den));
    __int128 const quotient = reduced_num * (value / g2) / (reduced_den / g2);
    if (quotient > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
    if (quotient < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
    return int64_t(quotient);
}
