// Staged move generators: phase order, hash move and killers, sorting, the quiescence filter.
#include "movegen/phased_move_generator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "board/fen.h"
#include "board/notation.h"
#include "movegen/legal_moves.h"
#include "movegen/see.h"
#include "search/search_context.h"
#include "test_setup.h"

namespace {

// A position with its legal moves at hand.
struct setup : fen_position {
    using fen_position::fen_position;

    std::vector<move> legal() const { return legal_moves(p, side); }
    // The legal move in coordinate form ("e7e8q").
    move find(std::string const& text) const { return legal_move(p, side, text); }
};

using mp = move_generator_phase;
using qp = qsearch_generator_phase;

// A move as handed out, with the value of the phase it came from.
struct handed_out {
    move mv;
    int32_t sort_value;
    int32_t phase;
};

// Drains a generator, recording each move with the phase value it came from.
template <class generator>
std::vector<handed_out> drain(generator& g) {
    using phase_type = decltype(g.phase);
    std::vector<handed_out> out;
    while (move_info* m = g.next()) out.push_back({m->mv, m->sort_value, int32_t(g.phase)});
    EXPECT_EQ(g.phase, phase_type::exhausted);
    EXPECT_EQ(g.next(), nullptr);
    return out;
}

size_t count_of(std::vector<move> const& moves, move const& m) {
    return std::count(moves.begin(), moves.end(), m);
}

template <class phase_type>
std::vector<move> moves_of(std::vector<handed_out> const& h, phase_type phase) {
    std::vector<move> out;
    for (auto const& x : h)
        if (x.phase == int32_t(phase)) out.push_back(x.mv);
    return out;
}

template <class phase_type>
bool non_increasing(std::vector<handed_out> const& h, phase_type phase) {
    int32_t last = INT32_MAX;
    for (auto const& x : h) {
        if (x.phase != int32_t(phase)) continue;
        if (x.sort_value > last) return false;
        last = x.sort_value;
    }
    return true;
}

char const* const kiwipete = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -";

TEST(MoveGenerator, PhasesHandOutEveryLegalMoveOnceInOrder) {
    setup s(kiwipete);
    search_context ctx;
    move const hash = s.find("d5d6");
    move killers[2] = {s.find("a2a3"), move{}};
    // A sibling's killer that is illegal here: the a2 pawn blocks the rook.
    killers[1].piece = rook;
    killers[1].source = 0;
    killers[1].target = 24;
    std::vector<handed_out> h;
    move_info* const start = ctx.cursor;
    {
        move_generator g(hash, ctx, s.p, s.side, s.map, killers);
        h = drain(g);
        EXPECT_GT(ctx.cursor, start);
    }
    EXPECT_EQ(ctx.cursor, start);  // the destructor releases the buffer

    ASSERT_FALSE(h.empty());
    EXPECT_EQ(h[0].mv, hash);
    EXPECT_EQ(h[0].phase, int32_t(mp::hash_move));
    std::vector<move> const killer_phase = moves_of(h, mp::killer_1);
    ASSERT_EQ(killer_phase.size(), 1u);
    EXPECT_EQ(killer_phase[0], killers[0]);
    EXPECT_TRUE(moves_of(h, mp::killer_2).empty());

    // Captures: exactly the legal captures, by capture sort value, those that
    // lose material by the exchange test after every quiet move.
    std::vector<move> const captures = moves_of(h, mp::captures);
    std::vector<move> const bad_captures = moves_of(h, mp::bad_captures);
    std::vector<move> all;
    for (auto const& x : h) all.push_back(x.mv);
    std::vector<move> const legal = s.legal();
    size_t legal_captures =
        std::count_if(legal.begin(), legal.end(), [](move const& m) { return is_capture(m); });
    EXPECT_EQ(captures.size() + bad_captures.size(), legal_captures);
    EXPECT_FALSE(bad_captures.empty());
    EXPECT_TRUE(non_increasing(h, mp::captures));
    EXPECT_TRUE(non_increasing(h, mp::bad_captures));
    for (auto const& x : h)
        if (x.phase == int32_t(mp::captures) || x.phase == int32_t(mp::bad_captures)) {
            int16_t const* v = eval_values.mg_material_values;
            int expected = (x.mv.flags & move_flags::enpassant) ? v[pawn] * 31
                                                                : v[x.mv.captured_piece] * 32 - v[x.mv.piece];
            EXPECT_EQ(x.sort_value, expected);
            bool const losing =
                x.mv.captured_piece < x.mv.piece && static_exchange_evaluation(s.p, s.side, x.mv) < 0;
            EXPECT_EQ(losing, x.phase == int32_t(mp::bad_captures)) << move_to_string(x.mv);
        }
    EXPECT_EQ(h.back().phase, int32_t(mp::bad_captures));
    // Quiet moves by quiet score, without the hash move and the killer.
    EXPECT_TRUE(non_increasing(h, mp::quiet_moves));
    for (auto const& x : h)
        if (x.phase == int32_t(mp::quiet_moves)) {
            EXPECT_FALSE(is_capture(x.mv));
            EXPECT_EQ(x.sort_value, quiet_move_score(s.p, s.side, x.mv));
        }
    // Together: every legal move exactly once, nothing else.
    EXPECT_EQ(all.size(), legal.size());
    for (move const& m : legal) EXPECT_EQ(count_of(all, m), 1u);
}

TEST(MoveGenerator, CapturingHashMoveComesOnlyFirst) {
    setup s(kiwipete);
    // A capture that holds material (bishop takes bishop) and one that loses
    // it (the knight takes a pawn the king defends).
    for (char const* text : {"e2a6", "e5f7"}) {
        SCOPED_TRACE(text);
        search_context ctx;
        move const hash = s.find(text);
        move killers[2] = {};
        move_generator g(hash, ctx, s.p, s.side, s.map, killers);
        std::vector<handed_out> h = drain(g);
        std::vector<move> all;
        for (auto const& x : h) all.push_back(x.mv);
        EXPECT_EQ(h[0].mv, hash);
        EXPECT_EQ(count_of(all, hash), 1u);
        EXPECT_EQ(all.size(), s.legal().size());
    }
}

TEST(MoveGenerator, QuietMovesFollowTheHistoryAndCanBeSkipped) {
    setup s(kiwipete);
    search_context ctx;
    move_history& mh = *ctx.history;
    move const favourite = s.find("a2a3"), second = s.find("g2g3");
    mh.butterfly[s.side][favourite.source][favourite.target] = 3000;
    mh.continuation[0][s.side][knight][20][second.piece][second.target] = 4000;  // after a knight reached e3
    quiet_history const order{mh.butterfly[s.side], &mh.continuation[0][s.side][knight][20],
                              &mh.continuation[1][s.side][none][0]};
    move killers[2] = {};
    {
        move_generator g(move{}, ctx, s.p, s.side, s.map, killers, &order);
        std::vector<handed_out> h = drain(g);
        std::vector<move> const quiet = moves_of(h, mp::quiet_moves);
        ASSERT_GE(quiet.size(), 2u);
        EXPECT_EQ(quiet[0], favourite);  // 2 * 3000 beats 4000
        EXPECT_EQ(quiet[1], second);
        EXPECT_TRUE(non_increasing(h, mp::quiet_moves));
        EXPECT_EQ(h.size(), s.legal().size());
    }
    // Skipping the quiet moves after the first one still hands out the
    // losing captures.
    move_generator g(move{}, ctx, s.p, s.side, s.map, killers, &order);
    std::vector<handed_out> h;
    while (move_info* m = g.next()) {
        h.push_back({m->mv, m->sort_value, int32_t(g.phase)});
        if (g.phase == mp::quiet_moves) g.skip_quiets = true;
    }
    EXPECT_EQ(moves_of(h, mp::quiet_moves).size(), 1u);
    EXPECT_FALSE(moves_of(h, mp::bad_captures).empty());
}

TEST(MoveGenerator, KillersOnlyWhenLegalHereAndNeverTwice) {
    struct killer_case {
        char const* name;
        char const* fen;
        char const* hash;  // "" for none
        char const* killer1;
        char const* killer2;
        std::vector<std::string> expected_killers;  // in killer-phase order
    };
    // A pinned knight's move and a blocked rook move, given as raw records.
    killer_case const cases[] = {
        {"no hash move, no captures: killer 1 first",
         "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",
         "",
         "g1f3",
         "b1c3",
         {"g1f3", "b1c3"}},
        {"killer equal to the hash move is skipped",
         "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",
         "g1f3",
         "g1f3",
         "e2e4",
         {"e2e4"}},
        {"equal killers are handed out once",
         "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",
         "",
         "d2d4",
         "d2d4",
         {"d2d4"}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        setup s(c.fen);
        search_context ctx;
        move const hash = *c.hash ? s.find(c.hash) : move{};
        move killers[2] = {s.find(c.killer1), s.find(c.killer2)};
        move_generator g(hash, ctx, s.p, s.side, s.map, killers);
        std::vector<handed_out> h = drain(g);
        std::vector<move> k = moves_of(h, mp::killer_1), k2 = moves_of(h, mp::killer_2);
        k.insert(k.end(), k2.begin(), k2.end());
        ASSERT_EQ(k.size(), c.expected_killers.size());
        for (size_t i = 0; i < k.size(); ++i) EXPECT_EQ(k[i], s.find(c.expected_killers[i]));
        if (!*c.hash) {
            EXPECT_EQ(h[0].phase, int32_t(mp::killer_1));  // nothing before the first killer
            EXPECT_EQ(h[0].mv, killers[0]);
        }
        std::vector<move> all;
        for (auto const& x : h) all.push_back(x.mv);
        for (move const& m : s.legal()) EXPECT_EQ(count_of(all, m), 1u);
        EXPECT_EQ(all.size(), s.legal().size());
    }

    // Killers from a sibling position that are illegal here.
    setup s("4k3/4r3/8/8/8/8/P3N3/R3K3 w - -");
    search_context ctx;
    move pinned_knight;  // Ne2-c3 while the knight is pinned to the king
    pinned_knight.piece = knight;
    pinned_knight.source = 12;
    pinned_knight.target = 18;
    move blocked_rook;  // Ra1-a4 through the pawn on a2
    blocked_rook.piece = rook;
    blocked_rook.source = 0;
    blocked_rook.target = 24;
    move killers[2] = {pinned_knight, blocked_rook};
    move_generator g(move{}, ctx, s.p, s.side, s.map, killers);
    std::vector<handed_out> h = drain(g);
    EXPECT_TRUE(moves_of(h, mp::killer_1).empty());
    EXPECT_TRUE(moves_of(h, mp::killer_2).empty());
    EXPECT_EQ(h.size(), s.legal().size());
}

TEST(MoveGenerator, QuietScoreCountsPromotionMaterialAndCastlingRook) {
    setup s("r5k1/4P3/8/8/8/8/8/4K2R w K -");
    int16_t const m = int16_t(s.p.material[white].mg() + s.p.material[black].mg());
    auto blended = [&](score x) { return int16_t(blend(x, m)); };
    move const promote = s.find("e7e8q");
    score expected = pst[white][queen][60] - pst[white][pawn][52] + eval_values.material_values[queen] -
                     eval_values.material_values[pawn];
    EXPECT_EQ(quiet_move_score(s.p, s.side, promote), blended(expected));
    move const castle = s.find("e1g1");
    expected = pst[white][king][6] - pst[white][king][4] + pst[white][rook][5] - pst[white][rook][7];
    EXPECT_EQ(quiet_move_score(s.p, s.side, castle), blended(expected));

    // Among the quiet moves the queen promotion comes first.
    search_context ctx;
    move killers[2] = {};
    move_generator g(move{}, ctx, s.p, s.side, s.map, killers);
    std::vector<handed_out> h = drain(g);
    std::vector<move> quiet = moves_of(h, mp::quiet_moves);
    ASSERT_FALSE(quiet.empty());
    EXPECT_EQ(quiet[0], promote);
}

TEST(QsearchMoveGenerator, LosingCapturesSkippedOnlyAtNullWindowNodesOutOfCheck) {
    // Rd1xd5 (rook takes a pawn-defended bishop) loses; Bf1xb5 takes a bigger piece.
    setup s("7k/8/p3p3/1r1b4/8/8/8/3RKB2 w - -");
    move const rook_takes_bishop = s.find("d1d5");
    move const bishop_takes_rook = s.find("f1b5");
    ASSERT_LT(static_exchange_evaluation(s.p, s.side, rook_takes_bishop), 0);
    {
        search_context ctx;
        qsearch_move_generator g(move{}, ctx, s.p, s.side, s.map, false);
        std::vector<handed_out> h = drain(g);
        ASSERT_EQ(h.size(), 1u);
        EXPECT_EQ(h[0].mv, bishop_takes_rook);
        EXPECT_EQ(h[0].phase, int32_t(qp::captures));
    }
    {
        search_context ctx;
        qsearch_move_generator g(move{}, ctx, s.p, s.side, s.map, true);
        std::vector<handed_out> h = drain(g);
        ASSERT_EQ(h.size(), 2u);
        EXPECT_EQ(h[0].mv, bishop_takes_rook);  // the rook is the bigger victim
        EXPECT_EQ(h[1].mv, rook_takes_bishop);
    }
    {
        // A quiet hash move comes first, then the captures; no quiet moves.
        search_context ctx;
        move const hash = s.find("e1e2");
        qsearch_move_generator g(hash, ctx, s.p, s.side, s.map, false);
        std::vector<handed_out> h = drain(g);
        ASSERT_EQ(h.size(), 2u);
        EXPECT_EQ(h[0].mv, hash);
        EXPECT_EQ(h[0].phase, int32_t(qp::hash_move));
        EXPECT_EQ(h[1].mv, bishop_takes_rook);
    }
}

// Out of check, after the captures and only when asked for: the quiet checks
// that keep their material (Ra8+) and the queen promotions (c8=Q+), but not
// the checks into a defended square (Ne7+, Nf6+) nor the rook promotion that
// checks as well.
TEST(QsearchMoveGenerator, SafeQuietChecksAndQueenPromotionsOnlyWhenAsked) {
    setup s("6k1/2P2ppp/2n5/3N4/8/8/8/R3K3 w - - 0 1");
    for (bool const with_checks : {false, true}) {
        SCOPED_TRACE(with_checks);
        search_context ctx;
        qsearch_move_generator g(move{}, ctx, s.p, s.side, s.map, false, with_checks);
        std::vector<handed_out> const h = drain(g);
        std::vector<std::string> texts;
        for (auto const& x : h) texts.push_back(move_to_coordinates(x.mv));
        std::sort(texts.begin(), texts.end());
        std::vector<std::string> const expected =
            with_checks ? std::vector<std::string>{"a1a8", "c7c8q"} : std::vector<std::string>{};
        EXPECT_EQ(texts, expected);
        EXPECT_EQ(moves_of(h, qp::quiet_checks).size(), texts.size());
    }
}

TEST(QsearchMoveGenerator, InCheckEveryEvasionComesOutOnce) {
    // The queen's capture of the checking knight loses material but is returned.
    setup s("4k3/8/8/2p5/3n4/8/4K3/3Q4 w - -");
    ASSERT_TRUE(s.map.in_check());
    move const hash = s.find("e2e3");
    search_context ctx;
    move_info* const start = ctx.cursor;
    std::vector<handed_out> h;
    {
        qsearch_move_generator g(hash, ctx, s.p, s.side, s.map, false);
        h = drain(g);
    }
    EXPECT_EQ(ctx.cursor, start);
    std::vector<move> all;
    for (auto const& x : h) all.push_back(x.mv);
    std::vector<move> const legal = s.legal();
    EXPECT_EQ(all.size(), legal.size());
    for (move const& m : legal) EXPECT_EQ(count_of(all, m), 1u);
    EXPECT_EQ(h[0].mv, hash);
    std::vector<move> const captures = moves_of(h, qp::captures);
    ASSERT_EQ(captures.size(), 1u);
    EXPECT_EQ(captures[0], s.find("d1d4"));
    EXPECT_LT(static_exchange_evaluation(s.p, s.side, captures[0]), 0);
    EXPECT_TRUE(non_increasing(h, qp::evasions));
    EXPECT_EQ(moves_of(h, qp::evasions).size(), legal.size() - 2);
}

}  // namespace
