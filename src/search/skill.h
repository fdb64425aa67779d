// Playing strength below full: how a level limits the search and picks its move.
#pragma once

#include <cstddef>
#include <cstdint>

// The Elo scale of the strength options. A level is named by its Elo; the
// calibration in skill.cpp maps it to a search limit and a randomness that
// play at about that strength (see the README's calibration table). 0 and
// full_strength_elo both mean full strength.
constexpr int lowest_elo = 1000;
constexpr int full_strength_elo = 2700;
constexpr int full_skill_level = 20;  // the Skill Level of full strength

// The Elo a Skill Level stands for: evenly spaced from lowest_elo (level 0)
// to full strength (level 20, returned as 0). Levels out of range are clamped.
int elo_of_skill_level(int level);

// The level in force from the three options: with limit_strength the Elo,
// otherwise the Skill Level's. 0: full strength.
int strength_elo(bool limit_strength, int uci_elo, int skill_level);

// How a level searches and chooses. The search runs with `lines` exact root
// scores and stops at the depth or node limit (or the clock, whichever comes
// first); the move is then drawn from those lines.
struct skill_plan {
    int lines = 1;         // root moves searched with exact scores
    int depth = 0;         // deepest iteration; 0: no limit
    uint64_t nodes = 0;    // node budget; 0: no limit
    int temperature = 0;   // centipawns: a move this much below the best is e^-1 times as likely
    int largest_loss = 0;  // centipawns: a move further below the best is never chosen
};

// The plan of a level; the plan of full strength (one line, no limits, no
// randomness) for 0 or anything at or above full_strength_elo.
skill_plan plan_for_elo(int elo);

// True when the plan weakens the search at all.
inline bool weakens(skill_plan const& plan) {
    return plan.temperature > 0 || plan.nodes > 0 || plan.depth > 0;
}

// Chooses among root moves scored best first (scores[0] the highest): move i
// is drawn with a weight of e^((scores[i] - scores[0]) / temperature), and
// moves more than largest_loss below the best are left out. random is a
// uniformly drawn 64-bit number; the same number gives the same choice.
// Returns an index below count; 0 when count is at most 1 or the plan has no
// randomness.
size_t choose_root_index(int const* scores, size_t count, skill_plan const& plan, uint64_t random);
