// Writes varied test positions (one FEN per line) from random games played with the engine's move generator.
//
// Build and run from the source directory:
//   g++ -std=c++17 -O2 -Isrc -Itest tools/make_test_positions.cpp src/board/*.cpp src/movegen/legal_moves.cpp
//       src/eval/eval_values.cpp src/eval/pst.cpp src/util/random*.cpp src/util/logger.cpp
//       src/util/thread.cpp -lpthread -o make_test_positions
//   ./make_test_positions 1200 > test/testpositions.txt
//
// The games are random but lean towards captures so that material comes off
// and the file holds openings, middle games and end games alike. Positions
// are sampled at varied plies, both sides to move; castling rights and
// en-passant squares appear as they arise. Every line is read back with
// parse_fen and duplicates are dropped. The output is fixed for a given count.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <random>
#include <set>
#include <string>

#include "board/fen.h"
#include "board/position.h"
#include "movegen/legal_moves.h"
#include "test_setup.h"

namespace {

// Leaf count of the move tree to the given depth: checks the generator first.
uint64_t perft(position const& p, color side, int depth) {
    check_map map;
    build_check_map(map, p, side);
    move_info moves[max_legal_moves];
    move_info* end = moves;
    generate_legal_moves(p, side, end, map);
    if (depth == 1) return uint64_t(end - moves);
    uint64_t total = 0;
    for (move_info* m = moves; m != end; ++m) {
        position next = p;
        apply_move(next, m->mv, side);
        total += perft(next, opponent(side), depth - 1);
    }
    return total;
}

// Picks a move: usually a capture when one exists, otherwise any move.
move const& pick_move(move_info const* moves, int count, std::mt19937_64& rng, int capture_bias_percent) {
    int captures[max_legal_moves];
    int n = 0;
    for (int i = 0; i < count; ++i)
        if (is_capture(moves[i].mv)) captures[n++] = i;
    if (n && int(rng() % 100) < capture_bias_percent) return moves[captures[rng() % n]].mv;
    return moves[rng() % count].mv;
}

}  // namespace

int main(int argc, char** argv) {
    int wanted = argc > 1 ? std::atoi(argv[1]) : 1200;
    init_engine_tables();

    position start;
    init_board(start);
    if (perft(start, white, 4) != 197281) {
        std::cerr << "Move generator gives a wrong perft(4) count\n";
        return 1;
    }

    std::mt19937_64 rng(20240601);
    std::set<std::string> seen;
    int written = 0;
    for (int game = 0; written < wanted; ++game) {
        position p;
        init_board(p);
        color side = white;
        // Vary the style of game: quiet ones keep their pieces longer; every
        // sixth game is a long massacre that reaches bare end games.
        bool massacre = game % 6 == 5;
        int capture_bias = massacre ? 97 : 30 + int(rng() % 60);
        int first_sample = massacre ? 60 : int(rng() % 12);
        int interval = 3 + int(rng() % 10);
        int length = massacre ? 400 : 12 + int(rng() % 160);
        int fewest_pieces = massacre ? 3 : 4;
        for (int ply = 0; ply < length && written < wanted; ++ply) {
            check_map map;
            build_check_map(map, p, side);
            move_info moves[max_legal_moves];
            move_info* end = moves;
            generate_legal_moves(p, side, end, map);
            int count = int(end - moves);
            if (count == 0) break;

            // Nearly bare boards teach little: keep the first one and end the game.
            bool bare =
                popcount(p.bitboards[white][all_pieces] | p.bitboards[black][all_pieces]) <= fewest_pieces;
            if (bare || (ply >= first_sample && (ply - first_sample) % interval == 0)) {
                std::string fen = position_to_fen(p, side);
                position check;
                color check_side;
                if (parse_fen(fen, check, check_side) && seen.insert(fen).second) {
                    std::cout << fen << '\n';
                    ++written;
                }
            }

            if (bare) break;
            apply_move(p, pick_move(moves, count, rng, capture_bias), side);
            side = opponent(side);
        }
    }
    std::cerr << "Wrote " << written << " positions\n";
    return 0;
}
