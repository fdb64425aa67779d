// Playing strength below full: how a level limits the search and picks its move.
#include "search/skill.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

// The calibration: each row gives, for an Elo, the strength fraction s of
// the search knobs below (1: a plan close to full strength). Between rows s
// is interpolated linearly. The rows from 1670 up were fitted from matches
// against Fairy-Max and Phalanx; those below from self-play steps between
// levels at 10+0.1, carried down from a level measured against Fairy-Max
// (README, "Playing strength").
struct calibration_point {
    int elo;
    double strength;
};
calibration_point const calibration[] = {
    {lowest_elo, 0.104}, {1200, 0.14}, {1400, 0.4},  {1670, 0.5},
    {1930, 0.6},         {2170, 0.75}, {2500, 0.84}, {full_strength_elo, 1.0},
};

double strength_of(int elo) {
    if (elo <= calibration[0].elo) return calibration[0].strength;
    for (size_t i = 1; i < std::size(calibration); ++i) {
        calibration_point const& a = calibration[i - 1];
        calibration_point const& b = calibration[i];
        if (elo <= b.elo) return a.strength + (b.strength - a.strength) * (elo - a.elo) / (b.elo - a.elo);
    }
    return 1.0;
}

// Geometric interpolation between two positive values.
double geometric(double low, double high, double s) { return low * std::pow(high / low, s); }

}  // namespace

int elo_of_skill_level(int level) {
    level = std::clamp(level, 0, full_skill_level);
    if (level == full_skill_level) return 0;
    return lowest_elo + (full_strength_elo - lowest_elo) * level / full_skill_level;
}

int strength_elo(bool limit_strength, int uci_elo, int skill_level) {
    if (limit_strength) return uci_elo >= full_strength_elo ? 0 : std::max(uci_elo, lowest_elo);
    return elo_of_skill_level(skill_level);
}

// The knobs move together with s: the node budget grows geometrically (each
// doubling of the nodes is worth a roughly constant number of Elo), the
// depth limit with it, and the randomness shrinks. The weakest plan still
// searches two plies with captures resolved, so that it sees a mate in one
// and keeps the pieces it sees attacked, and misses what lies deeper.
skill_plan plan_for_elo(int elo) {
    skill_plan plan;
    if (elo <= 0 || elo >= full_strength_elo) return plan;
    double const s = strength_of(elo);
    plan.lines = 4;
    plan.depth = std::max(2, 1 + int(std::lround(s * 11)));
    plan.nodes = std::max<uint64_t>(300, uint64_t(std::llround(geometric(60, 400000, s))));
    plan.temperature = std::max(1, int(std::lround(5 + 95 * (1 - s) * (1 - s))));
    plan.largest_loss = int(std::lround(30 + 150 * (1 - s)));
    return plan;
}

size_t choose_root_index(int const* scores, size_t count, skill_plan const& plan, uint64_t random) {
    if (count <= 1 || plan.temperature <= 0) return 0;
    double weights[64];
    count = std::min(count, std::size(weights));
    double total = 0;
    for (size_t i = 0; i < count; ++i) {
        int const loss = scores[0] - scores[i];
        weights[i] = loss > plan.largest_loss ? 0.0 : std::exp(-double(loss) / plan.temperature);
        total += weights[i];
    }
    // A uniform fraction from the top 53 bits, scaled to the total weight.
    double point = double(random >> 11) * 0x1p-53 * total;
    for (size_t i = 0; i < count; ++i) {
        if (point < weights[i]) return i;
        point -= weights[i];
    }
    return 0;
}
