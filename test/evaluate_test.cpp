// Tests of the full evaluation, the pawn terms and the evaluation diagnostics.
#include "eval/evaluate.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "board/fen.h"
#include "eval/diagnostics.h"
#include "eval/eval_values.h"
#include "eval/pawn_hash.h"
#include "eval/pawn_structure.h"
#include "eval_reference.h"
#include "fixture_values.h"
#include "test_setup.h"
#include "text_helpers.h"

namespace {

// This test program's allocation functions: malloc and free, as the
// library's, and a count of the allocations while allocations_counted is
// set, so that a test can show that a code path allocates nothing. Every
// form without an alignment is replaced, so that each pair (the library's
// temporary buffers pair a nothrow new with a sized delete, for one)
// allocates and releases alike.
std::atomic<bool> allocations_counted{false};
std::atomic<long> allocations{0};

void* counted_allocation(std::size_t size) noexcept {
    if (allocations_counted.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}

void* counted_allocation_or_throw(std::size_t size) {
    if (void* p = counted_allocation(size)) return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return counted_allocation_or_throw(size); }
void* operator new[](std::size_t size) { return counted_allocation_or_throw(size); }
void* operator new(std::size_t size, std::nothrow_t const&) noexcept { return counted_allocation(size); }
void* operator new[](std::size_t size, std::nothrow_t const&) noexcept { return counted_allocation(size); }
// GCC warns about free on a pointer from operator new, not knowing that the
// memory came from malloc.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::nothrow_t const&) noexcept { std::free(p); }
void operator delete[](void* p, std::nothrow_t const&) noexcept { std::free(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace {

std::string const committed_positions = std::string(ZANTHOR_SOURCE_DIR) + "/test/testpositions.txt";
std::string const start_fen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -";

bitboard squares(std::initializer_list<char const*> names) {
    bitboard b = 0;
    for (char const* n : names) b |= bit(sq(n));
    return b;
}

eval_info full_info(position const& p, color side) {
    eval_info info{};
    evaluate_full(p, side, info);
    return info;
}

std::string write_temp_file(std::string const& name, std::string const& text) {
    // Named after the process: both test programs run these tests at once.
    std::string path = testing::TempDir() + "zanthor_eval_" + std::to_string(getpid()) + "_" + name;
    std::ofstream(path) << text;
    return path;
}

// Every test starts from the default parameters and a small pawn table, and
// leaves the defaults behind.
class Evaluation : public testing::Test {
protected:
    void SetUp() override {
        init_engine_tables();
        use_fixture_values();
        pawns.resize(1);
    }
    void TearDown() override {
        set_default_eval_values();
        update_derived_values();
    }
    pawn_hash_table pawns;
};

// --- Whole evaluation ---------------------------------------------------------

TEST_F(Evaluation, StartPositionIsTheSideToMoveBonus) {
    position p;
    init_board(p);
    EXPECT_EQ(evaluate(p, white, pawns), 2);
    EXPECT_EQ(evaluate(p, black, pawns), 2);
}

TEST_F(Evaluation, BareKingAgainstOneMinorIsADraw) {
    struct example {
        char const* fen;
        bool draw;
    };
    const example examples[] = {
        {"4k3/8/8/8/8/8/8/3NK3 w - -", true},   {"4k3/8/8/8/8/8/8/3NK3 b - -", true},
        {"4kb2/8/8/8/8/8/8/4K3 w - -", true},   {"4k3/8/8/8/8/8/8/4K3 b - -", true},
        {"4k3/8/8/8/8/8/8/2NNK3 w - -", false}, {"4k3/8/8/8/8/8/8/2NNK3 b - -", false},
        {"4k3/8/8/8/8/8/P7/4K3 w - -", false},  {"4k3/8/8/8/8/8/8/R3K3 w - -", false},
    };
    for (example const& e : examples) {
        color side;
        position p = position_from_fen(e.fen, side);
        if (e.draw)
            EXPECT_EQ(evaluate(p, side, pawns), 0) << e.fen;
        else
            EXPECT_NE(evaluate(p, side, pawns), 0) << e.fen;
    }
}

TEST_F(Evaluation, SideWithoutPawnsAndNoMaterialEdgeIsDrawish) {
    color side;
    position p = position_from_fen("4k3/8/8/8/8/8/P7/3BK3 w - -", side);
    eval_info info = full_info(p, side);
    EXPECT_EQ(info.drawishness[black], score(0, -51));
    EXPECT_EQ(info.drawishness[white], score(0, 0));
    EXPECT_NE(evaluate(p, side, pawns), 0);
}

TEST_F(Evaluation, KingAttackNeedsTwoAttackers) {
    color side;
    position one = position_from_fen("6k1/8/8/8/8/8/8/Q3K3 w - -", side);
    EXPECT_EQ(full_info(one, white).king_attackers[white], 1);
    EXPECT_EQ(full_info(one, white).king_attack[white], score(0, 0));

    // Queen and knight reach the zone of g8: weight 26 + 12, one safe knight
    // check on f6, two safe queen checks (a8, a2), one queen contact on g7
    // backed by the knight, doubled when the attacker is to move.
    position two = position_from_fen("6k1/8/8/7N/8/8/8/Q3K3 w - -", side);
    eval_info white_moves = full_info(two, white);
    EXPECT_EQ(white_moves.king_attackers[white], 2);
    EXPECT_EQ(white_moves.king_attack_weight[white], 38);
    EXPECT_EQ(white_moves.king_attack[white], eval_values.king_attack[38 + 6 + 16 + 2 * 18]);
    EXPECT_EQ(full_info(two, black).king_attack[white], eval_values.king_attack[38 + 6 + 16 + 18]);
}

TEST_F(Evaluation, PinsCountOnlyASingleEnemyPieceBeforeTheKing) {
    struct example {
        char const* fen;
        score pins;
    };
    const example examples[] = {
        {"4k3/3n4/8/1B6/8/8/8/4K3 w - -", score(0, 64)},   // knight pinned by the bishop
        {"4k3/3n4/2P5/1B6/8/8/8/4K3 w - -", score(0, 0)},  // own pawn blocks the x-ray
        {"4k3/3n4/2p5/1B6/8/8/8/4K3 w - -", score(0, 0)},  // two enemy pieces in between
        {"4k3/4r3/8/8/8/8/8/4RK2 w - -", score(0, 2)},     // rook pinned on the file
        {"4k3/4r3/8/8/8/8/8/4QK2 w - -", score(0, 2)},     // the queen pins along the file
        {"4k3/8/8/8/8/8/8/4RK2 b - -", score(0, 0)},       // a check is no pin
    };
    for (example const& e : examples) {
        color side;
        position p = position_from_fen(e.fen, side);
        EXPECT_EQ(full_info(p, side).absolute_pins[white], e.pins) << e.fen;
    }
}

TEST_F(Evaluation, RookTerms) {
    struct example {
        char const* fen;
        score files;
        score connected;
    };
    const example examples[] = {
        {"4k3/8/8/8/8/8/8/RRR1K3 w - -", score(3 * 24, 3 * 15), score(3, 17)},  // three connected: once
        {"4k3/p7/8/8/8/8/8/R3K3 w - -", score(12, 6), score(0, 0)},    // only an enemy pawn: half open
        {"4k3/8/8/8/8/8/P7/R3K3 w - -", score(0, 0), score(0, 0)},     // own pawn: closed
        {"4k3/8/8/8/8/8/8/R2NK2R w - -", score(48, 30), score(0, 0)},  // a knight between them
    };
    for (example const& e : examples) {
        color side;
        position p = position_from_fen(e.fen, side);
        eval_info info = full_info(p, side);
        EXPECT_EQ(info.rooks_on_open_file[white], e.files) << e.fen;
        EXPECT_EQ(info.connected_rooks[white], e.connected) << e.fen;
    }
}

TEST_F(Evaluation, PassedPawnOutsideTheKingsSquare) {
    color side;
    // a5 against the king on e7, white to move: unstoppable and unhindered,
    // both at the fifth-rank weight 2.
    position outside = position_from_fen("8/4k3/8/P7/8/8/8/7K w - -", side);
    EXPECT_EQ(full_info(outside, white).unstoppable_pawns[white], score(2 * (10 + 7), 2 * (23 + 14)));
    // On d7 the king catches it either side to move; the path stays free.
    position inside = position_from_fen("8/3k4/8/P7/8/8/8/7K w - -", side);
    EXPECT_EQ(full_info(inside, white).unstoppable_pawns[white], score(14, 28));
    EXPECT_EQ(full_info(inside, black).unstoppable_pawns[white], score(14, 28));
    // A black knight on a7 blocks the path and is no help against the race.
    position blocked = position_from_fen("8/n3k3/8/P7/8/8/8/7K w - -", side);
    EXPECT_EQ(full_info(blocked, white).unstoppable_pawns[white], score(20, 46));
}

// Each passer: its rank value plus, times its rank weight, the own and the
// enemy king's distance to the square in front of it (fixture values).
TEST_F(Evaluation, PassedPawnsByRankAndKingDistances) {
    color side;
    eval_parameters const& v = eval_values;
    // a5 (rank index 4, weight 2, stop a6): white king h1 at distance 7, black king e7 at 4.
    position a5 = position_from_fen("8/4k3/8/P7/8/8/8/7K w - -", side);
    EXPECT_EQ(full_info(a5, white).passed_pawn_bonus[white],
              v.passed_pawn_rank[4] + v.passer_own_king * 14 + v.passer_enemy_king * 8);
    // Black's d3 (rank index 5 from its side, weight 3, stop d2): its own king
    // on h8 at distance 6, the white king on c1 at distance 1.
    position d3 = position_from_fen("7k/8/8/8/8/3p4/8/2K5 b - -", side);
    EXPECT_EQ(full_info(d3, black).passed_pawn_bonus[black],
              v.passed_pawn_rank[5] + v.passer_own_king * 18 + v.passer_enemy_king * 3);
}

// Pawns attacking pieces (not pawns or the king), minors attacking rooks and
// queens, rooks attacking queens; each attacked piece counted once per kind.
TEST_F(Evaluation, ThreatsByAttackerKind) {
    color side;
    eval_parameters const& v = eval_values;
    struct example {
        char const* fen;
        int by_pawn, by_minor, by_rook;
    };
    const example examples[] = {
        {"4k3/8/8/3n1b2/4P3/8/8/4K3 w - -", 2, 0, 0},  // e4 forks d5 and f5
        {"4k3/8/3p4/4P3/8/8/8/4K3 w - -", 0, 0, 0},    // a pawn attacking a pawn is no threat
        {"4k3/8/8/8/1r6/8/2N5/4K3 w - -", 0, 1, 0},    // Nc2 attacks the rook on b4
        {"4k3/8/8/3q4/8/2N5/8/R3K3 w - -", 0, 1, 0},   // Nc3 attacks the queen on d5
        {"q3k3/8/8/8/8/8/8/R3K3 w - -", 0, 0, 1},      // Ra1 attacks the queen on a8
        {"3rk3/8/8/8/8/8/8/3QK3 w - -", 0, 0, 0},      // a queen attacking a rook is not counted
    };
    for (example const& e : examples) {
        position p = position_from_fen(e.fen, side);
        EXPECT_EQ(
            full_info(p, side).threats[white],
            v.threat_by_pawn * e.by_pawn + v.threat_by_minor * e.by_minor + v.threat_by_rook * e.by_rook)
            << e.fen;
    }
}

TEST_F(Evaluation, KingSquareTableExamples) {
    auto stopped = [](color pawn_side, color to_move, char const* pawn_square, char const* king_square) {
        return (king_square_table[to_move + 2 * (1 - pawn_side)][sq(king_square)] >> sq(pawn_square)) & 1;
    };
    EXPECT_TRUE(stopped(white, white, "a2", "e8"));   // double step: n = 5, dist 4
    EXPECT_FALSE(stopped(white, white, "a2", "g8"));  // dist 6
    EXPECT_TRUE(stopped(white, black, "a5", "d7"));   // the king steps to c7 or c8
    EXPECT_TRUE(stopped(white, white, "a5", "d7"));   // dist(d7, a8) = 3
    EXPECT_FALSE(stopped(white, white, "a5", "e7"));  // dist 4 > 3
    EXPECT_TRUE(stopped(white, black, "a5", "e7"));   // the defender moves first
    EXPECT_FALSE(stopped(black, black, "h4", "d1"));  // n = 3, dist(d1, h1) = 4
    EXPECT_TRUE(stopped(black, white, "h4", "d1"));   // the king steps to e1 or e2 first
}

TEST_F(Evaluation, PawnShieldOnlyForAKingOnTheWings) {
    struct example {
        char const* fen;
        int white_pawns;
    };
    const example examples[] = {
        {"4k3/8/8/8/8/7P/5PP1/6K1 w - -", 3},  // f2 g2 h3
        {"4k3/8/8/8/8/6P1/5P1P/6K1 w - -", 3},
        {"4k3/8/8/8/7P/8/5PP1/6K1 w - -", 2},  // h4 is too far
        {"4k3/8/8/8/8/8/3PPP2/4K3 w - -", 0},  // e-file king
        {"4k3/8/8/8/8/5PPP/8/6K1 w - -", 3},
        {"4k3/8/8/8/8/5PPP/6K1/8 w - -", 3},  // king on its second rank
        {"4k3/8/8/8/5PPP/6K1/8/8 w - -", 0},  // king on its third rank
    };
    for (example const& e : examples) {
        color side;
        position p = position_from_fen(e.fen, side);
        EXPECT_EQ(full_info(p, side).pawn_shield[white], score(19 * e.white_pawns, 0)) << e.fen;
    }
}

// --- Pawn structure -------------------------------------------------------------

// Feature counts of one colour, read back from a pawn-structure score whose
// parameters were set to distinct digit weights.
struct pawn_counts {
    int passed, doubled, connected, isolated, candidates;
    bool operator==(pawn_counts const& o) const {
        return passed == o.passed && doubled == o.doubled && connected == o.connected &&
               isolated == o.isolated && candidates == o.candidates;
    }
};

std::ostream& operator<<(std::ostream& os, pawn_counts const& c) {
    return os << "passed " << c.passed << " doubled " << c.doubled << " connected " << c.connected
              << " isolated " << c.isolated << " candidates " << c.candidates;
}

class PawnStructure : public Evaluation {
protected:
    void SetUp() override {
        Evaluation::SetUp();
        eval_values.passed_pawn = score(1, 0);
        eval_values.doubled_pawn = score(8, 0);
        eval_values.connected_pawn = score(64, 0);
        eval_values.isolated_pawn = score(0, 1);
        eval_values.candidate_passed_pawn = score(0, 16);
    }
    static pawn_counts decode(score s) {
        return {s.mg() % 8, s.mg() / 8 % 8, s.mg() / 64, s.eg() % 16, s.eg() / 16};
    }
};

TEST_F(PawnStructure, FeatureCounts) {
    struct example {
        char const* name;
        bitboard white_pawns, black_pawns;
        pawn_counts white_counts, black_counts;
        bitboard passed;
    };
    const example examples[] = {
        {"chain a2 b3", squares({"a2", "b3"}), 0, {2, 0, 2, 0, 0}, {0, 0, 0, 0, 0}, squares({"a2", "b3"})},
        {"doubled d4 d5", squares({"d4", "d5"}), 0, {1, 1, 0, 2, 0}, {0, 0, 0, 0, 0}, squares({"d5"})},
        {"tripled a2 a3 a4",
         squares({"a2", "a3", "a4"}),
         0,
         {1, 2, 0, 3, 0},
         {0, 0, 0, 0, 0},
         squares({"a4"})},
        {"phalanx facing one pawn",
         squares({"d4", "e4"}),
         squares({"e6"}),
         {0, 0, 2, 0, 1},
         {0, 0, 0, 1, 0},
         0},
        {"candidate c5 with b4 d5",
         squares({"c5", "b4", "d5"}),
         squares({"b6", "d6"}),
         {0, 0, 3, 0, 1},
         {0, 0, 0, 2, 0},
         0},
        {"c5 without the d5 supporter",
         squares({"c5", "b4"}),
         squares({"b6", "d6"}),
         {0, 0, 2, 0, 0},
         {0, 0, 0, 2, 0},
         0},
        {"enemy pawn behind on the file",
         squares({"c4", "b3", "d3"}),
         squares({"c3", "b5"}),
         {1, 0, 3, 0, 0},
         {1, 0, 0, 0, 0},
         squares({"d3", "c3"})},
        {"same without it",
         squares({"c4", "b3", "d3"}),
         squares({"b5"}),
         {1, 0, 3, 0, 1},
         {0, 0, 0, 1, 0},
         squares({"d3"})},
    };
    for (example const& e : examples) {
        score scores[2];
        bitboard passed = ~bitboard(0);
        compute_pawn_structure(e.white_pawns, e.black_pawns, scores, passed);
        EXPECT_EQ(decode(scores[white]), e.white_counts) << e.name;
        EXPECT_EQ(decode(scores[black]), e.black_counts) << e.name;
        EXPECT_EQ(passed, e.passed) << e.name;
    }
}

TEST_F(PawnStructure, ColoursMirror) {
    // Black's pawns mirrored onto white's side give the same counts.
    score scores[2], mirrored[2];
    bitboard passed, mirrored_passed;
    bitboard w = squares({"c5", "b4", "d5", "h2"}), b = squares({"b6", "d6", "h3", "g7"});
    compute_pawn_structure(w, b, scores, passed);
    compute_pawn_structure(__builtin_bswap64(b), __builtin_bswap64(w), mirrored, mirrored_passed);
    EXPECT_EQ(scores[white], mirrored[black]);
    EXPECT_EQ(scores[black], mirrored[white]);
    EXPECT_EQ(__builtin_bswap64(passed), mirrored_passed);
}

// --- Cross-check against the square-by-square evaluation -------------------------

bool same_info(eval_info const& a, eval_info const& b, std::string& difference) {
    std::ostringstream out;
    for (int c = white; c <= black; ++c) {
        char const* side = c == white ? " white" : " black";
        if (a.king_square[c] != b.king_square[c]) out << "king square" << side << "; ";
        for (int k = 0; k < 6; ++k)
            if (a.attacks[c][k] != b.attacks[c][k]) out << "attacks[" << k << "]" << side << "; ";
        if (a.king_attackers[c] != b.king_attackers[c]) out << "king attackers" << side << "; ";
        if (a.king_attack_weight[c] != b.king_attack_weight[c]) out << "king attack weight" << side << "; ";
        struct term {
            char const* name;
            score x, y;
        };
        const term terms[] = {
            {"pawn structure", a.pawn_structure[c], b.pawn_structure[c]},
            {"pawn shield", a.pawn_shield[c], b.pawn_shield[c]},
            {"king attack", a.king_attack[c], b.king_attack[c]},
            {"mobility", a.mobility[c], b.mobility[c]},
            {"absolute pins", a.absolute_pins[c], b.absolute_pins[c]},
            {"rooks on open file", a.rooks_on_open_file[c], b.rooks_on_open_file[c]},
            {"king tropism", a.king_tropism[c], b.king_tropism[c]},
            {"center control", a.center_control[c], b.center_control[c]},
            {"connected rooks", a.connected_rooks[c], b.connected_rooks[c]},
            {"hanging pieces", a.hanging_pieces[c], b.hanging_pieces[c]},
            {"unstoppable pawns", a.unstoppable_pawns[c], b.unstoppable_pawns[c]},
            {"passed pawns", a.passed_pawn_bonus[c], b.passed_pawn_bonus[c]},
            {"threats", a.threats[c], b.threats[c]},
            {"other", a.other[c], b.other[c]},
            {"drawishness", a.drawishness[c], b.drawishness[c]},
        };
        for (term const& t : terms)
            if (t.x != t.y) out << t.name << side << ": " << t.x << " vs " << t.y << "; ";
    }
    if (a.passed_pawns != b.passed_pawns) out << "passed pawns; ";
    if (a.imbalance != b.imbalance) out << "imbalance; ";
    difference = out.str();
    return difference.empty();
}

// Evaluates p both ways, leaves the square-by-square result in slow and
// returns what the fast evaluation's breakdown gets differently ("" if nothing).
std::string differences_from_the_rules(position const& p, color side, eval_info& slow) {
    eval_info fast = full_info(p, side);
    reference::evaluate_full(p, side, slow);
    std::string difference;
    same_info(fast, slow, difference);
    return difference;
}

TEST_F(Evaluation, MatchesTheSquareBySquareRulesOnEveryTestPosition) {
    std::vector<std::string> lines = read_lines(committed_positions);
    ASSERT_FALSE(lines.empty());
    // Tropism of pawns and bishops is zero by default; give it weight so the
    // cross-check covers it.
    eval_values.tropism[pawn] = score(1, 2);
    eval_values.tropism[bishop] = score(2, 1);
    int failures = 0;
    for (std::string const& line : lines) {
        color parsed_side;
        position p = position_from_fen(line, parsed_side);
        for (color side : {white, black}) {
            eval_info slow{};
            std::string const difference = differences_from_the_rules(p, side, slow);
            if (!difference.empty()) {
                ADD_FAILURE() << line << (side == white ? " (white to move): " : " (black to move): ")
                              << difference;
                if (++failures == 5) return;
                continue;
            }
            bool draw = !(p.bitboards[white][pawn] | p.bitboards[black][pawn]) &&
                        p.material[white].eg() + p.material[black].eg() <=
                            eval_values.insufficient_material_threshold;
            int expected =
                draw ? 0 : blend(eval_total(p, slow), phase_material(p)) * (side == white ? 1 : -1);
            EXPECT_EQ(evaluate(p, side, pawns), expected) << line;
        }
    }
}

TEST_F(Evaluation, PawnsOnTheirLastRankEarnNoPassedPawnTerms) {
    // The FEN reader accepts pawns on the last rank; the passed-pawn terms
    // must neither read past their rank tables nor differ from the rules.
    char const* const fens[] = {"4k2P/8/8/8/8/8/8/p3K3 w - - 0 1", "P3k3/8/8/8/8/8/8/4K2p b - - 0 1"};
    for (char const* fen : fens) {
        color parsed_side;
        position p = position_from_fen(fen, parsed_side);
        for (color side : {white, black}) {
            eval_info slow{};
            EXPECT_EQ(differences_from_the_rules(p, side, slow), "") << fen;
            EXPECT_EQ(slow.passed_pawn_bonus[white], score()) << fen;
            EXPECT_EQ(slow.passed_pawn_bonus[black], score()) << fen;
        }
    }
}

// --- Diagnostics ------------------------------------------------------------------

TEST_F(Evaluation, BreakdownOfTheStartPosition) {
    position p;
    init_board(p);
    std::vector<std::string> const rows = split_lines(explain_eval(p, white));
    ASSERT_EQ(rows.size(), 23u);
    EXPECT_EQ(rows[0], "                    |    White    |    Black    |       Total");
    EXPECT_EQ(rows[1], "         Term       |   MG   EG   |   MG   EG   |   MG   EG  Scaled");
    EXPECT_EQ(rows[2], std::string(67, '='));
    EXPECT_EQ(rows[3], "           Material |  4249  4006 |  4249  4006 |     0     0     0");
    EXPECT_EQ(rows[4], "          Imbalance |             |             |     0     0     0");
    EXPECT_EQ(rows[5], "                PST |             |             |     0     0     0");
    const char* const names[] = {
        "Pawn structure", "Pawn shield",     "Unstoppable pawns",  "Passed pawns",  "King attack",
        "King tropism",   "Mobility",        "Center control",     "Absolute pins", "Hanging pieces",
        "Threats",        "Connected rooks", "Rooks on open file", "Other",         "Drawishness"};
    for (int i = 0; i < 15; ++i) {
        std::string const& row = rows[6 + i];
        ASSERT_EQ(row.size(), 67u) << row;
        EXPECT_EQ(row.substr(0, 22), std::string(19 - std::string(names[i]).size(), ' ') + names[i] + " | ");
        if (std::string(names[i]) == "Other") continue;            // holds the side-to-move bonus
        EXPECT_EQ(row.substr(22, 11), row.substr(36, 11)) << row;  // white and black columns agree
        EXPECT_EQ(row.substr(50), "    0     0     0") << row;
    }
    EXPECT_EQ(rows[19], "              Other |    27    49 |    25    49 |     2     0     2");
    EXPECT_EQ(rows[21], std::string(67, '='));
    EXPECT_EQ(rows[22], "              Total |             |             |     2     0     2");
}

TEST(FlipFen, SwapsRanksSideAndCase) {
    struct example {
        char const* fen;
        char const* flipped;
    };
    const example examples[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",
         "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR B kqKQ -"},
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6", "4k3/8/8/8/3Pp3/8/8/4K3 B - d6"},
        {"4k3/8/8/1pP5/8/8/8/4K3 w - b6", "4k3/8/8/8/1Pp5/8/8/4K3 B - B6"},
        {"r3k2r/8/8/8/8/8/8/R3K2R b Kq - 0 1", "r3k2r/8/8/8/8/8/8/R3K2R w kQ - 0 1"},
    };
    for (example const& e : examples) EXPECT_EQ(flip_fen(e.fen), e.flipped);
}

TEST_F(Evaluation, CommittedTestPositionsAreVariedAndPassBothChecks) {
    std::vector<std::string> lines = read_lines(committed_positions);
    EXPECT_GE(lines.size(), 1000u);
    int black_to_move = 0, castling = 0, en_passant = 0, endings = 0;
    for (std::string const& line : lines) {
        std::istringstream fields(line);
        std::string board, side, rights, ep;
        fields >> board >> side >> rights >> ep;
        black_to_move += side == "b";
        castling += rights != "-";
        en_passant += ep != "-";
        color c;
        position p = position_from_fen(line, c);
        endings += popcount(p.bitboards[white][all_pieces] | p.bitboards[black][all_pieces]) <= 10;
    }
    EXPECT_GT(black_to_move, 300);
    EXPECT_GT(int(lines.size()) - black_to_move, 300);
    EXPECT_GT(castling, 100);
    EXPECT_GT(en_passant, 20);
    EXPECT_GT(endings, 200);

    EXPECT_TRUE(check_eval_symmetry(committed_positions));
    testing::internal::CaptureStdout();
    bool lazy = check_lazy_eval(committed_positions);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(lazy);
    EXPECT_EQ(out.rfind("Max positional score difference: ", 0), 0u) << out;
}

TEST_F(Evaluation, MissingPositionFilePassesBothChecks) {
    std::string const missing =
        testing::TempDir() + "zanthor_eval_" + std::to_string(getpid()) + "_no_such_file";
    std::remove(missing.c_str());
    EXPECT_TRUE(check_eval_symmetry(missing));
    testing::internal::CaptureStdout();
    EXPECT_TRUE(check_lazy_eval(missing));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Max positional score difference: 0\n");
}

TEST_F(Evaluation, UnreadablePositionIsReported) {
    std::string const path = write_temp_file("bad", "no fen here\n");
    std::string const expected =
        "Could not parse fen: String too short to be a legal FEN.\nFen: no fen here\n";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(check_eval_symmetry(path));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(check_lazy_eval(path));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
}

// A stale pawn hash entry for one colour's pawns makes a position and its
// flipped copy disagree; the report shows both breakdowns.
TEST_F(Evaluation, AsymmetricEvaluationIsReported) {
    color side_a, side_b;
    position a = position_from_fen(start_fen, side_a);
    std::string const flipped = flip_fen(start_fen);
    position b = position_from_fen(flipped, side_b);
    pawns.store(a.pawn_hash, score(100, 100), score(40, 16), 0);
    int x = evaluate(a, side_a, pawns), y = evaluate(b, side_b, pawns);
    ASSERT_NE(x, y);

    std::string const expected = "Evaluation not symmetric: " + std::to_string(x) + " " + std::to_string(y) +
                                 " \nFen: " + start_fen + "\n" + explain_eval(a, side_a, &pawns) +
                                 "\nFlipped: " + flipped + "\n" + explain_eval(b, side_b, &pawns) + "\n";
    std::string const path = write_temp_file("asymmetric", start_fen + "\n");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(check_eval_symmetry(path, &pawns));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
    pawns.invalidate(a.pawn_hash);
    EXPECT_TRUE(check_eval_symmetry(path, &pawns));
}

// The start position's base evaluation is 0; a stale pawn entry worth d more
// for white moves the full evaluation to 2 + d.
TEST_F(Evaluation, LazyEvaluationBoundIs980) {
    color side;
    position p = position_from_fen(start_fen, side);
    std::string const path = write_temp_file("lazy", start_fen + "\n");

    pawns.store(p.pawn_hash, score(40 + 978, 16), score(40, 16), 0);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(check_lazy_eval(path, &pawns));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Max positional score difference: 980\n");

    pawns.store(p.pawn_hash, score(40 + 979, 16), score(40, 16), 0);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(check_lazy_eval(path, &pawns));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Bug in lazy evaluation, full evaluation differs too much from basic evaluation:\n"
              "Position:   " +
                  start_fen + "\nCurrent:    0\nFull:       981\nDifference: 981\n");
    pawns.invalidate(p.pawn_hash);
}

// The search evaluates at every node: neither evaluation may allocate, with
// the pawn table (hits and misses) or without it.
TEST_F(Evaluation, AllocatesNothing) {
    struct entry {
        position p;
        color side;
    };
    std::vector<entry> positions;
    for (std::string const& line : read_lines(committed_positions)) {
        entry e;
        e.p = position_from_fen(line, e.side);
        positions.push_back(e);
    }
    ASSERT_GE(positions.size(), 1000u);
    long sum = 0;
    allocations.store(0);
    allocations_counted.store(true);
    for (int round = 0; round < 2; ++round)  // the first misses the pawn table, the second hits it
        for (entry const& e : positions) sum += evaluate(e.p, e.side, pawns) + evaluate_uncached(e.p, e.side);
    allocations_counted.store(false);
    EXPECT_EQ(allocations.load(), 0) << sum;
    // The counter works: a vector's buffer is counted.
    allocations_counted.store(true);
    std::vector<int> const buffer(8);
    allocations_counted.store(false);
    EXPECT_EQ(allocations.load(), 1) << buffer.size();
}

// The evaluation zero-fills its record with plain vector stores rather than
// value-initialisation; every byte must end up zero all the same.
TEST(EvalInfo, ClearingZeroesEveryByte) {
    eval_info info;
    std::memset(static_cast<void*>(&info), 0xA5, sizeof info);
    clear_eval_info(info);
    eval_info const zero{};
    EXPECT_EQ(std::memcmp(&info, &zero, sizeof info), 0);
}

}  // namespace
