// The built-in self-test: table and evaluation symmetry, exact move lists, hashing, perft.
#include "shell/self_test.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "board/fen.h"
#include "board/notation.h"
#include "board/zobrist.h"
#include "eval/diagnostics.h"
#include "eval/pawn_hash.h"
#include "eval/pst.h"
#include "movegen/legal_moves.h"
#include "movegen/move_parser.h"
#include "shell/perft.h"
#include "shell/settings.h"
#include "util/logger.h"

namespace {

// Writes one whole line of the report on standard error.
void say(std::string const& line) { logger::write_line(std::cerr, line); }

// Move-generation positions with their complete sorted legal move lists.
struct move_list_case {
    char const* fen;
    char const* moves;
};

move_list_case const move_list_cases[] = {
    {"4R3/p1pp1p1p/b1n1rn2/1p2p1pP/1B1QPBr1/qPPb2PN/Pk1PNP2/R3K3 w Q g6",
     "c3-c4 f2-f3 h5-h6 h5xg6 Bb4-a5 Bb4-c5 Bb4-d6 Bb4-e7 Bb4-f8 Bb4xa3 Bf4-e3 Bf4xe5 Bf4xg5 Ke1-d1 Ke1-f1 "
     "Ne2-c1 Ne2-g1 Nh3-g1 Nh3xg5 Qd4-b6 Qd4-c4 Qd4-c5 Qd4-d5 Qd4-d6 Qd4-e3 Qd4xa7 Qd4xd3 Qd4xd7 Qd4xe5 "
     "Ra1-b1 Ra1-c1 Ra1-d1 Re8-a8 Re8-b8 Re8-c8 Re8-d8 Re8-e7 Re8-f8 Re8-g8 Re8-h8 Re8xe6"},
    // Both castlings are legal although black's rook on h8 hangs.
    {"r3k2r/8/2p5/1Q6/1q6/2P5/8/R3K2R w KqQk -",
     "O-O O-O-O c3xb4 Ke1-d1 Ke1-d2 Ke1-e2 Ke1-f1 Ke1-f2 Qb5-a4 Qb5-a5 Qb5-a6 Qb5-b6 Qb5-b7 Qb5-b8 Qb5-c4 "
     "Qb5-c5 Qb5-d3 Qb5-d5 Qb5-e2 Qb5-e5 Qb5-f1 Qb5-f5 Qb5-g5 Qb5-h5 Qb5xb4 Qb5xc6 Ra1-a2 Ra1-a3 Ra1-a4 "
     "Ra1-a5 Ra1-a6 Ra1-a7 Ra1-b1 Ra1-c1 Ra1-d1 Ra1xa8 Rh1-f1 Rh1-g1 Rh1-h2 Rh1-h3 Rh1-h4 Rh1-h5 Rh1-h6 "
     "Rh1-h7 Rh1xh8"},
    // e5xd6 would open the fifth rank to the queen on a5.
    {"3k4/8/8/q2pP2K/8/8/8/8 w - d6", "e5-e6 Kh5-g4 Kh5-g5 Kh5-g6 Kh5-h4 Kh5-h6"},
};

// An en-passant capture: the incremental hash must drop the captured pawn and the en-passant key.
constexpr char const* hash_case_fen = "rnbqk2r/1p3pp1/3bpn2/p2pN2p/P1Pp4/4P3/1P1BBPPP/RN1Q1RK1 b kq c3";
constexpr char const* hash_case_move = "dxc3";

constexpr int mirror_vertically(int sq) { return sq ^ 56; }
constexpr int mirror_horizontally(int sq) { return sq ^ 7; }

// Checks that black's table mirrors white's and that every table is left-right symmetric.
bool check_pst_symmetry() {
    for (int t = pawn; t <= king; ++t) {
        for (int s = 0; s < 64; ++s) {
            int const others[2] = {mirror_vertically(s), mirror_horizontally(s)};
            score const mirrored[2] = {pst[black][t][others[0]], pst[white][t][others[1]]};
            for (int i = 0; i < 2; ++i) {
                if (pst[white][t][s] == mirrored[i]) continue;
                std::ostringstream report;
                report << "PST not symmetric for piece " << t << ", squares " << s << " and " << others[i]
                       << ": " << pst[white][t][s] << ' ' << mirrored[i];
                say(report.str());
                return false;
            }
        }
    }
    return true;
}

// Checks that the incremental hash of the en-passant capture matches a full recomputation.
bool check_en_passant_hash() {
    position p;
    color side;
    std::string error;
    if (!parse_fen(hash_case_fen, p, side, &error)) {
        say("Could not parse fen: " + error);
        say(std::string("Fen: ") + hash_case_fen);
        return false;
    }
    uint64_t const before = get_zobrist_hash(p);
    move m;
    if (!parse_move(p, side, hash_case_move, m, true)) return false;
    uint64_t const incremental = update_zobrist_hash(p, side, before, m);
    apply_move(p, m, side);
    uint64_t const recomputed = get_zobrist_hash(p);
    if (recomputed == incremental) return true;
    say("Hash mismatch: " + std::to_string(recomputed) + " " + std::to_string(incremental));
    return false;
}

// Ends the self-test after a failed step's own report.
[[noreturn]] void fail() {
    say("Self test failed");
    std::cout.flush();
    std::abort();
}

}  // namespace

bool check_move_list(std::string const& fen, std::string const& expected) {
    position p;
    color side;
    std::string error;
    if (!parse_fen(fen, p, side, &error)) {
        say("Could not parse fen: " + error);
        say("Fen: " + fen);
        return false;
    }
    legal_move_list const moves(p, side);

    // Sorting the blank-filled long forms puts castling first, then pawn moves, then pieces by letter.
    std::vector<std::string> texts;
    for (move_info const& mi : moves) texts.push_back(move_to_string(mi.mv));
    std::sort(texts.begin(), texts.end());
    std::string actual;
    for (std::string const& text : texts) {
        if (!actual.empty()) actual += ' ';
        for (char ch : text)
            if (ch != ' ') actual += ch;
    }
    if (actual == expected) return true;
    say("Move mismatch!");
    say("Fen: " + fen);
    say("Reference: " + expected);
    say("Actual:    " + actual);
    return false;
}

void run_self_test() {
    // The evaluations read a pawn table of their own, as a search's do.
    pawn_hash_table pawns;
    pawns.resize(settings.pawn_hash_table_size);
    if (!check_pst_symmetry()) fail();
    if (!check_eval_symmetry(test_positions_file, &pawns)) fail();
    for (move_list_case const& c : move_list_cases)
        if (!check_move_list(c.fen, c.moves)) fail();
    if (!check_en_passant_hash()) fail();
    if (!check_lazy_eval(test_positions_file, &pawns)) fail();
    if (!perft(6)) fail();
    say("Self test passed");
}
