// Building and extending an opening book database by searching positions.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "book/pgn_reader.h"
#include "book/polyglot_book.h"
#include "engine/engine.h"

// Moves a position may be followed by, with their weights (a Polyglot
// book's weights, the number of games of a PGN file that played them).
class move_source {
public:
    virtual ~move_source() = default;
    virtual std::vector<weighted_move> moves(position const& p, color side) const = 0;
};

// The moves of a Polyglot book.
class polyglot_source : public move_source {
public:
    explicit polyglot_source(polyglot_book const& book) : book_(book) {}
    std::vector<weighted_move> moves(position const& p, color side) const override {
        return book_.moves(p, side);
    }

private:
    polyglot_book const& book_;
};

// The moves the games of a PGN file played, counted per position over their
// first max_plies plies.
class pgn_source : public move_source {
public:
    pgn_source(std::vector<pgn_game> const& games, int max_plies);
    std::vector<weighted_move> moves(position const& p, color side) const override;

private:
    struct counted_position {
        uint64_t key;
        std::vector<weighted_move> moves;
    };
    std::vector<counted_position> positions_;  // ordered by key
};

struct builder_options {
    std::string output;       // the database; created with the book schema when missing
    int plies = 12;           // deepest position, in plies from the start
    double min_share = 0.05;  // smallest share of its position's weight a followed move has
    int positions = 100;      // most positions selected
    int depth = 10;           // search depth of the leading moves (and of all without screen_depth)
    int screen_depth = 0;     // when 2..depth-1: every move is searched this deep first and only
                              // the moves that lead the position's order are searched to depth
    uint64_t seed = 1;        // the random source starts every position's searches from this seed
};

struct builder_summary {
    int selected = 0;  // positions selected
    int searched = 0;  // positions searched and written in this run
    int skipped = 0;   // positions already complete in the file
    int deepest_ply = 0;
    double seconds = 0;
};

// Walks breadth-first from the starting position: each selected position
// gets a complete set of rows (every legal move with its forecast and
// depth) unless the file already holds one; it is followed by the source's
// moves whose share of the position's weight is at least min_share and by
// every move the engine's book choice may play there. Each position is
// written in one transaction. The searches run side by side on the
// engine's thread_count calculations of one worker each, over the engine's
// table. Progress lines go to `progress`. Returns false with a message when
// the database cannot be used.
bool build_book(engine& e, builder_options const& options, move_source const* source, std::ostream& progress,
                builder_summary& summary, std::string& error);
