// Staged move generators: one move at a time, in search order.
#pragma once

#include <cstdint>

#include "board/move.h"
#include "board/position.h"
#include "movegen/move_history.h"
#include "movegen/move_stack.h"

// Quiet-move ordering score of m for `side`: the change of material and
// piece-square value the move causes, blended by the material on the board.
int16_t quiet_move_score(position const& p, color side, move const& m);

struct quiet_history;

// Sorts [begin, end) by sort value, largest first (introsort; not stable).
void sort_moves(move_info* begin, move_info* end);

// Hands out the moves of one node in phases, generating each phase's list
// only when the previous one is used up, so that a cutoff on an early move
// saves the later work. Lists are written into the thread's move buffer at
// its cursor; the destructor puts the cursor back to where this generator
// started, releasing its lists and those of the node's children. The search
// reads the derived generator's `phase` after next() to learn which phase a
// move came from.
class phased_move_generator_base {
public:
    phased_move_generator_base(move const& hash, move_stack& ctx, position const& p, color const& mover,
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

    // The record the current list would hand out next (before any skipping
    // next() may do), or nullptr when the list is used up or the phase hands
    // out a single move. Lets the caller start work for that move early.
    move_info const* upcoming() const { return current < context.cursor ? current : nullptr; }

    move hash_move;
    move_stack& context;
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
    // Generates the non-captures at base and sorts them by quiet score, plus
    // the history scores when there are any.
    void generate_sorted_non_captures(move_info* base, quiet_history const* history = nullptr);
};

// The phases of move_generator, in the order they run. A phase names the
// list the last move came from.
enum class move_generator_phase : int32_t {
    // Nothing handed out yet.
    none_handed_out = 0,
    // The table's move, before any list is generated.
    hash_move = 1,
    // Captures that do not lose material by the exchange test.
    captures = 2,
    // The two killers, each only when legal here and not a repeat.
    killer_1 = 4,
    killer_2 = 5,
    // Every other non-capture, by history (or quiet score without one).
    quiet_moves = 6,
    // The captures that lose material, by victim then attacker.
    bad_captures = 7,
    exhausted = 8,
};

// What the full-width generator sorts quiet moves by: the thread's history
// scores that apply at this node, for its side to move and the two moves
// played before it.
struct quiet_history {
    int16_t const (*butterfly)[64];          // [source][target]
    move_history::piece_to const* one_back;  // by the move one ply before
    move_history::piece_to const* two_back;  // by the move two plies before
};

// The sort value of quiet move m by the history scores h.
int32_t quiet_history_score(quiet_history const& h, move const& m);

// Full-width order: hash move, captures that win or hold material (by victim
// then attacker), the two killers (when legal here), quiet moves by history
// (by quiet score without one), then the captures that lose material. Once
// the search sets skip_quiets the quiet moves still to come are passed over.
class move_generator final : public phased_move_generator_base {
public:
    move_generator(move const& hash, move_stack& ctx, position const& p, color const& mover,
                   check_map const& checks, move const (&killer_moves)[2],
                   quiet_history const* order = nullptr)
        : phased_move_generator_base(hash, ctx, p, mover, checks),
          killers(killer_moves),
          history(order),
          losing_end(start) {}
    move_info* next() override;

    move_generator_phase phase = move_generator_phase::none_handed_out;
    move const (&killers)[2];
    quiet_history const* history;
    bool skip_quiets = false;

private:
    // The captures that lose material are kept from the capture phase at
    // [start, losing_end), in their sorted order, for the last phase; the
    // killers and the quiet moves go behind them.
    move_info* losing_end;
    // Returns the killer at losing_end when it holds a move, is not `other`
    // nor the hash move and is legal here.
    move_info* try_killer(move const& killer, move const* other);
    // Whether capture m keeps its material through the exchange on its target.
    bool wins_or_holds(move const& m) const;
};

// The phases of qsearch_move_generator, in the order they run.
enum class qsearch_generator_phase : int32_t {
    // Nothing handed out yet.
    none_handed_out = 0,
    // The table's move, before any list is generated.
    hash_move = 1,
    // The captures, filtered by the exchange test at null-window nodes.
    captures = 2,
    // Out of check, when asked for: the non-captures that check or promote
    // to a queen and do not lose material by the exchange test.
    quiet_checks = 3,
    // In check only: the evasions that do not capture.
    evasions = 6,
    exhausted = 7,
};

// Quiescence order: hash move, captures (losing ones skipped at null-window
// nodes out of check), then out of check the safe quiet checks and queen
// promotions when with_checks is set, and in check every other evasion.
class qsearch_move_generator final : public phased_move_generator_base {
public:
    qsearch_move_generator(move const& hash, move_stack& ctx, position const& p, color const& mover,
                           check_map const& checks, bool pv, bool with_checks = false)
        : phased_move_generator_base(hash, ctx, p, mover, checks),
          is_pv_node(pv),
          with_quiet_checks(with_checks) {}
    move_info* next() override;

    qsearch_generator_phase phase = qsearch_generator_phase::none_handed_out;
    bool is_pv_node;         // the node's window is wider than one point
    bool with_quiet_checks;  // out of check, hand out the quiet checks and queen promotions too

private:
    // The next evasion of the list, without the hash move.
    move_info* next_evasion();
};
