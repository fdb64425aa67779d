// Search: mate and stalemate scores, dead draws, repetitions, table interplay and the root-move search.
#include "search/search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "board/fen.h"
#include "eval/pawn_hash.h"
#include "movegen/legal_moves.h"
#include "search/processing_thread.h"
#include "search/transposition_table.h"
#include "test_setup.h"

namespace {

// A root position with its hash and a game history that holds only it.
struct root : fen_position {
    uint64_t hash;

    explicit root(char const* fen) : fen_position(fen), hash(get_zobrist_hash(p)) {}
    seen_positions history() const {
        seen_positions s;
        s.reset(hash);
        return s;
    }
};

// The table every search test searches with (16 MiB).
transposition_table& test_table() {
    static transposition_table table;
    return table;
}

// A search context with shared state and a pawn table of its own (never
// sized: it computes every pawn structure), as if it were the only worker of
// a pool, over the test table.
struct test_context : search_context {
    search_shared state;
    pawn_hash_table pawn_table;
    test_context() {
        shared = &state;
        table = &test_table();
        pawns = &pawn_table;
    }
    uint64_t nodes() const { return state.searched_nodes(); }
};

struct root_search_result {
    move best;
    int score = -mate_score;
};

// Iterative deepening over the root moves on one thread, each searched by
// the workers' root-move search with the windows a calculation gives it;
// the best moves go first into the next iteration.
root_search_result search_root(root const& r, int max_depth, search_context& ctx) {
    struct entry {
        move mv;
        int score;
        pv_node reply;
    };
    std::vector<entry> entries;
    for (move const& m : legal_moves(r.p, r.side)) entries.push_back({m, -mate_score, pv_node{}});
    seen_positions const history = r.history();
    root_search_result result;
    int previous = -mate_score;
    for (int d = 1; d <= max_depth && !entries.empty(); ++d) {
        int best = -mate_score;
        for (entry& e : entries) {
            bool twice = false;
            e.score = search_root_move(ctx, r.p, r.side, e.mv, d, history, 0, {previous, best, mate_score},
                                       e.reply, twice);
            flush_node_counts(ctx);
            best = std::max(best, e.score);
        }
        std::stable_sort(entries.begin(), entries.end(),
                         [](entry const& a, entry const& b) { return a.score > b.score; });
        previous = best;
        result = {entries[0].mv, entries[0].score};
    }
    for (entry& e : entries) ctx.give_back(e.reply.next);
    return result;
}

// Every search test starts from an empty table.
class Search : public ::testing::Test {
protected:
    void SetUp() override {
        init_engine_tables();
        if (test_table().size_mib() != 16) {
            ASSERT_TRUE(test_table().resize(32));
        }
        test_table().clear();
    }
};

TEST_F(Search, MatesScore31000MinusTheMatingPly) {
    struct mate_case {
        char const* name;
        char const* fen;
        int depth;
        int expected;
        char const* best;  // coordinates of the mating first move
    } const cases[] = {
        {"back-rank mate in 1", "6k1/5ppp/8/8/8/8/8/R5K1 w - -", 2, 31000 - 1, "a1a8"},
        {"rook mate in 2", "k7/8/2K5/8/8/8/8/7R w - -", 4, 31000 - 3, nullptr},
        {"Legal's mate in 2", "r2qkb1r/pp2nppp/3p4/2pNN1B1/2BnP3/3P4/PPP2PPP/R2bK2R w KQkq -", 4, 31000 - 3,
         "d5f6"},
        {"black mates in 3", "r1b1kb1r/pppp1ppp/5q2/4n3/3KP3/2N3PN/PPP4P/R1BQ1B1R b kq -", 6, 31000 - 5,
         "f8c5"},
        // White's second move is quiet: the selective search proves this mate one
        // iteration deeper than its length.
        {"black is mated in 2", "2k5/8/2K5/8/8/8/8/7R b - -", 5, -(31000 - 4), nullptr},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        test_table().clear();
        root r(c.fen);
        test_context ctx;
        root_search_result res = search_root(r, c.depth, ctx);
        EXPECT_EQ(res.score, c.expected);
        if (c.best) {
            EXPECT_EQ(res.best.source, sq(c.best));
            EXPECT_EQ(res.best.target, sq(c.best + 2));
        }
    }
}

TEST_F(Search, PositionsWithoutMovesScoreMateOrStalemate) {
    struct end_case {
        char const* fen;
        int ply;
        int expected;
    } const cases[] = {
        {"R5k1/5ppp/8/8/8/8/8/6K1 b - -", 5, 5 - 31000},  // checkmated at ply 5
        {"R5k1/5ppp/8/8/8/8/8/6K1 b - -", 1, 1 - 31000},
        {"k7/2Q5/1K6/8/8/8/8/8 b - -", 3, 0},  // stalemate
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.fen);
        root r(c.fen);
        for (int depth : {47, 71, 40}) {  // full width and straight into the quiescence search
            test_context ctx;
            ctx.seen = r.history();
            pv_node node;
            int const v = search(depth, c.ply, ctx, r.p, r.hash, r.side, r.map, -31000, 31000, node, false);
            EXPECT_EQ(v, c.expected) << "depth " << depth;
            EXPECT_EQ(ctx.cursor, ctx.buffer_begin());
        }
    }
}

TEST_F(Search, DeadDrawsReturnAtOnceButTwoKnightsAreSearched) {
    for (char const* fen :
         {"8/8/8/4k3/8/8/2B5/4K3 w - -", "8/8/8/4k3/8/8/2N5/4K3 b - -", "8/8/8/4k3/8/8/8/4K3 w - -"}) {
        SCOPED_TRACE(fen);
        root r(fen);
        test_context ctx;
        ctx.seen = r.history();
        pv_node node;
        EXPECT_EQ(search(6 * 8 + 41, 1, ctx, r.p, r.hash, r.side, r.map, -31000, 31000, node, false), 0);
        EXPECT_EQ(quiescence_search(1, 40, ctx, r.p, r.hash, r.side, r.map, -100, 100, 31000), 0);
        flush_node_counts(ctx);
        EXPECT_EQ(ctx.nodes(), 0u);
    }
    root r("8/8/8/4k3/8/8/2NN4/4K3 w - -");
    test_context ctx;
    search_root(r, 3, ctx);
    EXPECT_GT(ctx.state.full_width_nodes.load(), 0u);
}

// Black, a queen down, can repeat the game position with Nf6-g8.
TEST_F(Search, RepetitionAtDistanceFourScoresZeroWithinTheBase) {
    root start("rnb1kbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");
    position p = start.p;
    uint64_t hash = start.hash;
    seen_positions seen = start.history();
    color side = white;
    char const* game[] = {"g1f3", "g8f6", "f3g1"};
    for (char const* text : game) {
        move const mv = legal_move(p, side, text);
        ASSERT_NE(mv.piece, none) << text;
        hash = update_zobrist_hash(p, side, hash, mv);
        apply_move(p, mv, side);
        seen.push(hash);
        side = opponent(side);
    }
    check_map map;
    build_check_map(map, p, side);
    // The current position (ply 2 of a search) is entry count + 1.
    seen.count -= 1;
    for (int base : {0, 1}) {
        SCOPED_TRACE(base);
        test_table().clear();
        test_context ctx;
        ctx.seen = seen;
        ctx.seen.base = base;
        pv_node node;
        int const v = search(6 * 3 + 41, 2, ctx, p, hash, side, map, -31000, 31000, node, false);
        if (base == 0) {
            EXPECT_EQ(v, 0);
            EXPECT_EQ(node.mv.source, make_square(5, 5));  // f6-g8
            EXPECT_EQ(node.mv.target, make_square(6, 7));
        } else {
            EXPECT_LT(v, -500);  // the game position lies before the base
        }
        ctx.give_back(node.next);
    }
}

TEST_F(Search, HistoryBeyondCapacityIsNeverTouched) {
    root r("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq -");
    test_context ctx;
    ctx.seen = r.history();
    ctx.seen.count = seen_positions::capacity - 3;  // the path runs past the end
    for (int i = 0; i < seen_positions::capacity; ++i)
        ctx.seen.hashes[i] = uint64_t(i) * 0x9e3779b97f4a7c15ull;
    pv_node node;
    int const v = search(6 * 4 + 41, 1, ctx, r.p, r.hash, r.side, r.map, -31000, 31000, node, false);
    EXPECT_GT(v, -30000);
    EXPECT_LT(v, 30000);
    ctx.give_back(node.next);
}

// The abort flag stops every search; a context's cancel flag only its own.
TEST_F(Search, AbortOrCancelReturnsMinus31000AndStoresNothing) {
    root r("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq -");
    for (bool const cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled context" : "abort flag");
        test_table().clear();
        test_context ctx;
        ctx.seen = r.history();
        if (cancel)
            ctx.cancelled = true;
        else
            ctx.state.set_abort(true);
        pv_node node;
        EXPECT_EQ(search(6 * 4 + 41, 1, ctx, r.p, r.hash, r.side, r.map, -31000, 31000, node, false), -31000);
        EXPECT_EQ(quiescence_search(1, 40, ctx, r.p, r.hash, r.side, r.map, -31000, 31000, 31000), -31000);
        int s, e = 31000;
        move m;
        EXPECT_EQ(test_table().lookup(r.hash, r.side, 0, 1, -31000, 31000, s, m, e), 0);
        EXPECT_EQ(m.piece, none);
        if (!cancel) continue;
        // Another context searches on while the first one stays cancelled.
        test_context other;
        other.seen = r.history();
        pv_node other_node;
        int const v =
            search(6 * 3 + 41, 1, other, r.p, r.hash, r.side, r.map, -31000, 31000, other_node, false);
        EXPECT_GT(v, -30000);
        EXPECT_NE(test_table().lookup(r.hash, r.side, 0, 1, -31000, 31000, s, m, e), 0);
        other.give_back(other_node.next);
    }
}

// A search raises the abort flag by itself once the calculation's deadline
// has passed, within a couple of thousand nodes; a deadline still ahead
// changes nothing.
TEST_F(Search, PassedDeadlineAbortsTheSearchFromWithin) {
    root r("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq -");
    for (bool const passed : {false, true}) {
        SCOPED_TRACE(passed ? "deadline passed" : "deadline ahead");
        test_table().clear();
        test_context ctx;
        ctx.state.deadline = passed ? now() - 1 : now() + 3600LL * 1000000;
        ctx.seen = r.history();
        pv_node node;
        int const v = search(6 * 7 + 41, 1, ctx, r.p, r.hash, r.side, r.map, -31000, 31000, node, false);
        flush_node_counts(ctx);
        EXPECT_EQ(ctx.state.aborted(), passed);
        EXPECT_EQ(ctx.state.deadline_reached.load(), passed);
        if (passed)
            EXPECT_LE(ctx.nodes(), 2048u);
        else
            EXPECT_GT(v, -30000);
        ctx.give_back(node.next);
    }
}

TEST_F(Search, ExactTableHitKeepsTheVariationOnlyBehindTheSameMove) {
    root r("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq -");
    test_context ctx;
    ctx.seen = r.history();
    pv_node node;
    int const v = search(6 * 4 + 41, 1, ctx, r.p, r.hash, r.side, r.map, -31000, 31000, node, false);
    ASSERT_NE(node.mv.piece, none);
    ASSERT_NE(node.next, nullptr);
    move const best = node.mv;
    // The same search again is an exact hit: same score, variation kept.
    pv_node* const chain = node.next;
    int s, e;
    move m;
    ASSERT_EQ(test_table().lookup(r.hash, r.side, 6 * 4 + 41, 1, -31000, 31000, s, m, e), tt_exact);
    {
        EXPECT_EQ(search(6 * 4 + 41, 1, ctx, r.p, r.hash, r.side, r.map, -31000, 31000, node, false), v);
        EXPECT_EQ(node.mv, best);
        EXPECT_EQ(node.next, chain);
        // A node whose variation starts with another move loses it.
        node.mv = move{};
        node.mv.piece = knight;
        EXPECT_EQ(search(6 * 4 + 41, 1, ctx, r.p, r.hash, r.side, r.map, -31000, 31000, node, false), v);
        EXPECT_EQ(node.mv, best);
        EXPECT_EQ(node.next, nullptr);
    }
    ctx.give_back(node.next);
}

// White's only legal move, Rxb1, loses the exchange and is skipped at a
// null-window node; with a legal move left the quiescence search must not
// call the position stalemate, it keeps its evaluation (White is lost).
TEST_F(Search, QuiescenceWithOnlyLosingCapturesIsNoStalemate) {
    root r("k5r1/8/8/8/8/p2b3p/P6P/Rn5K w - -");
    test_context ctx;
    int const v = quiescence_search(1, 40, ctx, r.p, r.hash, r.side, r.map, -200, -199, 31000);
    EXPECT_LT(v, -199);
    EXPECT_EQ(ctx.cursor, ctx.buffer_begin());
    // The true stalemate still scores 0.
    root s("k7/2Q5/1K6/8/8/8/8/8 b - -");
    EXPECT_EQ(quiescence_search(1, 40, ctx, s.p, s.hash, s.side, s.map, -200, -199, 31000), 0);
}

// The first quiescence ply searches quiet checks: it sees the back-rank mate
// Ra8#, which a deeper quiescence ply (captures only) stands pat on.
TEST_F(Search, FirstQuiescencePlyFindsAQuietMate) {
    root r("6k1/5ppp/8/8/8/8/8/R5K1 w - -");
    test_context ctx;
    int const first = search_context::max_quiescence_depth;
    // The deeper ply first: its table entry cannot answer the first ply's probe.
    EXPECT_LE(quiescence_search(1, first - 1, ctx, r.p, r.hash, r.side, r.map, 2000, 2001, tt_no_evaluation),
              2000);
    EXPECT_GE(quiescence_search(1, first, ctx, r.p, r.hash, r.side, r.map, 2000, 2001, tt_no_evaluation),
              mate_threshold);
    EXPECT_EQ(ctx.cursor, ctx.buffer_begin());
}

// The root-move search of the workers: the first move of an iteration in an
// aspiration window around the previous score, with a full-window search when
// the score falls outside it; later moves in a null window at the best score;
// and a child that repeats a game position is a draw without a search.
TEST_F(Search, RootMoveSearchWindowsAndRepetitions) {
    root r("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq -");
    move const bc4 = legal_move(r.p, r.side, "f1c4");
    test_context ctx;
    pv_node reply;
    bool twice = true;
    int const full = search_root_move(ctx, r.p, r.side, bc4, 4, r.history(), 0, {}, reply, twice);
    EXPECT_FALSE(twice);
    EXPECT_GT(full, -300);
    EXPECT_LT(full, 300);

    // The aspiration window starts 25 points either side of the previous score
    // and widens on the side that failed until the score falls inside.
    struct window_case {
        char const* name;
        root_window window;
        bool researched;
    } const cases[] = {
        {"aspiration holding the score", {full, -31000, 31000}, false},
        {"aspiration failing low", {full + 400, -31000, 31000}, true},
        {"aspiration failing high", {full - 400, -31000, 31000}, true},
        {"null window below the best", {0, full + 50, 31000}, false},
        {"null window beaten", {0, full - 50, 31000}, true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        test_table().clear();
        // A fresh context: the move history learnt by earlier searches changes the tree.
        test_context fresh;
        int const v = search_root_move(fresh, r.p, r.side, bc4, 4, r.history(), 0, c.window, reply, twice);
        EXPECT_EQ(twice, c.researched) << v << " " << full;
        if (c.window.best_so_far == -31000) {
            EXPECT_GT(v, full - 100);
            EXPECT_LT(v, full + 100);
        } else {
            EXPECT_EQ(v <= c.window.best_so_far, !c.researched) << v;
        }
    }
    ctx.give_back(reply.next);
    reply.next = nullptr;

    // After Nf3 Nc6 Ng1, Nc6-b8 brings back the start position.
    root start("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");
    position p = start.p;
    seen_positions game = start.history();
    color side = white;
    for (char const* text : {"g1f3", "b8c6", "f3g1"}) {
        move const mv = legal_move(p, side, text);
        apply_move(p, mv, side);
        game.push(get_zobrist_hash(p));
        side = opponent(side);
    }
    move const nb8 = legal_move(p, side, "c6b8");
    ASSERT_NE(nb8.piece, none);
    reply.mv = nb8;
    flush_node_counts(ctx);
    ctx.state.full_width_nodes = 0;
    ctx.state.quiescence_nodes = 0;
    EXPECT_EQ(search_root_move(ctx, p, side, nb8, 4, game, 0, {}, reply, twice), 0);
    EXPECT_EQ(reply.mv.piece, none);
    flush_node_counts(ctx);
    EXPECT_EQ(ctx.nodes(), 0u);
    // Another knight move is searched.
    search_root_move(ctx, p, side, legal_move(p, side, "c6b4"), 2, game, 0, {}, reply, twice);
    flush_node_counts(ctx);
    EXPECT_GT(ctx.state.full_width_nodes.load(), 0u);
    ctx.give_back(reply.next);
}

}  // namespace
