// Perft: counts the leaves of the legal-move tree from the start position and times it.
#include "shell/perft.h"

#include <iostream>
#include <string>

#include "movegen/legal_moves.h"
#include "util/clock.h"
#include "util/logger.h"

namespace {

constexpr int max_perft_depth = 8;
constexpr uint64_t expected_counts[max_perft_depth + 1] = {
    1, 20, 400, 8902, 197281, 4865609, 119060324, 3195901860ULL, 84998978956ULL};

// The move stack of the perft mode: one whole move list per ply, so that no
// position can overflow it (the start position's tree needs far less).
constexpr int perft_buffer_entries = max_perft_depth * max_legal_moves;
static_assert(perft_buffer_entries >= 8000, "at least the customary 8000 entries");
move_info perft_buffer[perft_buffer_entries];

void say(std::string const& line) { logger::write_line(std::cerr, line); }

}  // namespace

void perft_count(move_info* buffer, int depth, position const& p, color c, uint64_t& counter) {
    check_map map;
    build_check_map(map, p, c);
    move_info* end = buffer;
    generate_legal_moves(p, c, end, map);
    if (depth <= 1) {
        counter += uint64_t(end - buffer);
        return;
    }
    color const next = opponent(c);
    for (move_info const* m = buffer; m != end; ++m) {
        position child = p;
        apply_move(child, m->mv, c);
        perft_count(end, depth - 1, child, next, counter);
    }
}

bool perft(int max_depth) {
    int const last = max_depth < max_perft_depth ? max_depth : max_perft_depth;
    for (int depth = 1; depth <= last; ++depth) {
        say("Calculating number of possible moves in " + std::to_string(depth) + " plies:");
        position p;
        init_board(p);
        uint64_t count = 0;
        timestamp const start = now();
        perft_count(perft_buffer, depth, p, white, count);
        duration const elapsed = now() - start;
        say("Moves: " + std::to_string(count));
        say("Took:  " + std::to_string(to_milliseconds(elapsed)) + " ms");
        if (count != 0) {
            // Picoseconds per leaf, printed as nanoseconds with one decimal.
            uint64_t const t = uint64_t(elapsed) * 1000000 / count;
            say("Time/move: " + std::to_string(t / 1000) + "." + std::to_string((t / 100) % 10) + " ns");
        }
        if (count != expected_counts[depth]) {
            say("FAIL! Expected " + std::to_string(expected_counts[depth]) + " moves.");
            return false;
        }
        say("PASS");
        say("");
    }
    return true;
}
