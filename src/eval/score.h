// The score pair: a middle-game and an end-game value with 16-bit wrapping arithmetic.
#pragma once

#include <cstdint>
#include <ostream>

// Two signed 16-bit centipawn values, middle game then end game. All
// arithmetic works on both halves and wraps at 16 bits. The halves are public
// so that the tuning registry can point at them.
struct score {
    int16_t mg_value = 0;
    int16_t eg_value = 0;

    constexpr score() = default;
    constexpr score(int mg, int eg) : mg_value(int16_t(mg)), eg_value(int16_t(eg)) {}

    constexpr int16_t mg() const { return mg_value; }
    constexpr int16_t eg() const { return eg_value; }

    // Blends the pair for the given middle-game material of both sides;
    // defined with the phase constants in eval/eval_values.h. Callers test
    // material >= phase_transition_begin themselves and take mg() there.
    int32_t scale(int16_t material) const;

    constexpr score& operator+=(score o) {
        mg_value = int16_t(mg_value + o.mg_value);
        eg_value = int16_t(eg_value + o.eg_value);
        return *this;
    }
    constexpr score& operator-=(score o) {
        mg_value = int16_t(mg_value - o.mg_value);
        eg_value = int16_t(eg_value - o.eg_value);
        return *this;
    }
};

constexpr score operator+(score a, score b) { return a += b; }
constexpr score operator-(score a, score b) { return a -= b; }
constexpr score operator-(score a) { return score(-a.mg_value, -a.eg_value); }
constexpr score operator*(score a, int n) { return score(a.mg_value * n, a.eg_value * n); }
constexpr score operator*(int n, score a) { return a * n; }
constexpr bool operator==(score a, score b) { return a.mg_value == b.mg_value && a.eg_value == b.eg_value; }
constexpr bool operator!=(score a, score b) { return !(a == b); }

// Writes "mg eg" with no field width.
inline std::ostream& operator<<(std::ostream& os, score s) { return os << s.mg() << ' ' << s.eg(); }

static_assert(sizeof(score) == 4, "a score is passed by value in one register");
