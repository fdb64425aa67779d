// Staged move generators: one move at a time, in search order.
#pragma once

#include <cstdint>

#include "board/move.h"
#include "board/position.h"
#include "search/search_context.h"

// Quiet-move ordering score of m for `side`: the change of material and
// piece-square value the move causes, blended by the material on the board.
int16_t quiet_move_score(position const& p, color side, move const& m);

// Sorts [begin, end) by sort value, largest first (introsort; not stable).
void sort_moves(move_info* begin, move_info* end);

// Hands out the moves of one node in phases, generating each phase's list
// only when the previous one is used up, so that a cutoff on an early move
// saves the later work. Lists are written into the context's move buffer at
// its cursor; the destructor puts the cursor back to where this generator
// started, releasing its lists and those of the node's children. The search
// reads `phase` after next() to learn which phase a move came from.
class phased_move_generator_base {
public:
    phased_move_generator_base(move const& hash, search_context& ctx, position const& p, color const& mover,
                               check_map const& checks)
        : hash_move(hash),
          context(ctx),
          start(ctx.cursor),
          current(ctx.cursor),
          pos(p),
          side(mover),
          map(checks) {}
    virtual ~phased_move_generator_base() { context.cursor = start; }
    phased_move_generator_base(phased_move_generator_base const&) = delete;
    phased_move_generator_base& operator=(phased_move_generator_base const&) = delete;

    // The next move to search, or nullptr when exhausted. The record stays
    // valid until the following call.
    virtual move_info* next() = 0;

    move hash_move;
    search_context& context;
    int32_t phase = 0;
    move_info* start;
    move_info* current;
    position const& pos;
    color const& side;
    check_map const& map;

protected:
    // Writes the hash move at start and returns it, or nullptr when there is none.
    move_info* hand_out_hash_move();
    // Generates the captures at start and sorts them; current walks them.
    void generate_sorted_captures();
    // Generates the non-captures at start with their quiet scores and sorts them.
    void generate_sorted_non_captures();
};

// Phase values of move_generator.
namespace move_generator_phase {
constexpr int32_t none_handed_out = 0;
constexpr int32_t hash_move = 1;
constexpr int32_t captures = 2;
constexpr int32_t killer_1 = 4;
constexpr int32_t killer_2 = 5;
constexpr int32_t quiet_moves = 6;
constexpr int32_t exhausted = 7;
}  // namespace move_generator_phase

// Full-width order: hash move, captures by victim then attacker, the two
// killers (when legal here), then quiet moves by quiet score.
class move_generator final : public phased_move_generator_base {
public:
    move_generator(move const& hash, search_context& ctx, position const& p, color const& mover,
                   check_map const& checks, move const (&killer_moves)[2])
        : phased_move_generator_base(hash, ctx, p, mover, checks), killers(killer_moves) {}
    move_info* next() override;

    move const (&killers)[2];

private:
    // Returns the killer at start when it holds a move, is not `other` nor
    // the hash move and is legal here.
    move_info* try_killer(move const& killer, move const* other);
};

// Phase values of qsearch_move_generator.
namespace qsearch_generator_phase {
constexpr int32_t none_handed_out = 0;
constexpr int32_t hash_move = 1;
constexpr int32_t captures = 2;
constexpr int32_t evasions_pending = 5;
constexpr int32_t evasions = 6;
constexpr int32_t exhausted = 7;
}  // namespace qsearch_generator_phase

// Quiescence order: hash move, captures (losing ones skipped at null-window
// nodes out of check), and when in check every other evasion.
class qsearch_move_generator final : public phased_move_generator_base {
public:
    qsearch_move_generator(move const& hash, search_context& ctx, position const& p, color const& mover,
                           check_map const& checks, bool pv)
        : phased_move_generator_base(hash, ctx, p, mover, checks), is_pv_node(pv) {}
    move_info* next() override;

    bool is_pv_node;  // the node's window is wider than one point
};
