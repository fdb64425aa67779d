// Search: mate and stalemate scores, dead draws, repetitions, table interplay and the node-count signature.
#include <gtest/gtest.h>

#include <string>

#include "board/fen.h"
#include "search/transposition_table.h"
#include "search_driver.h"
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

// Every search test starts from an empty table and zeroed node counters.
class search_test : public ::testing::Test {
protected:
    void SetUp() override {
        init_engine_tables();
        if (tt_bucket_count() != (uint64_t(16) << 20) / 64) {
            ASSERT_TRUE(init_transposition_table(32));
        }
        clear_transposition_table();
        full_width_nodes = 0;
        quiescence_nodes = 0;
        set_abort(false);
    }
};

TEST_F(search_test, mates_score_31000_minus_the_mating_ply) {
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
        {"black is mated in 2", "2k5/8/2K5/8/8/8/8/7R b - -", 4, -(31000 - 4), nullptr},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        clear_transposition_table();
        root r(c.fen);
        search_context ctx;
        root_search_result res = search_root(r.p, r.side, c.depth, ctx, r.history());
        EXPECT_EQ(res.score, c.expected);
        if (c.best) {
            int from = make_square(c.best[0] - 'a', c.best[1] - '1'),
                to = make_square(c.best[2] - 'a', c.best[3] - '1');
            EXPECT_EQ(res.best.source, from);
            EXPECT_EQ(res.best.target, to);
        }
    }
}

TEST_F(search_test, positions_without_moves_score_mate_or_stalemate) {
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
            search_context ctx;
            ctx.seen = r.history();
            pv_node node;
            int const v = search(depth, c.ply, ctx, r.p, r.hash, r.side, r.map, -31000, 31000, node, false);
            EXPECT_EQ(v, c.expected) << "depth " << depth;
            EXPECT_EQ(ctx.cursor, ctx.buffer_begin());
        }
    }
}

TEST_F(search_test, dead_draws_return_at_once_but_two_knights_are_searched) {
    for (char const* fen :
         {"8/8/8/4k3/8/8/2B5/4K3 w - -", "8/8/8/4k3/8/8/2N5/4K3 b - -", "8/8/8/4k3/8/8/8/4K3 w - -"}) {
        SCOPED_TRACE(fen);
        root r(fen);
        search_context ctx;
        ctx.seen = r.history();
        pv_node node;
        EXPECT_EQ(search(6 * 8 + 41, 1, ctx, r.p, r.hash, r.side, r.map, -31000, 31000, node, false), 0);
        EXPECT_EQ(quiescence_search(1, 40, ctx, r.p, r.hash, r.side, r.map, -100, 100, 31000), 0);
        flush_node_counts(ctx);
        EXPECT_EQ(full_width_nodes.load(), 0u);
        EXPECT_EQ(quiescence_nodes.load(), 0u);
    }
    root r("8/8/8/4k3/8/8/2NN4/4K3 w - -");
    search_context ctx;
    search_root(r.p, r.side, 3, ctx, r.history());
    EXPECT_GT(full_width_nodes.load(), 0u);
}

// Black, a queen down, can repeat the game position with Nf6-g8.
TEST_F(search_test, repetition_at_distance_four_scores_zero_within_the_base) {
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
        clear_transposition_table();
        search_context ctx;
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

TEST_F(search_test, history_beyond_capacity_is_never_touched) {
    root r("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq -");
    search_context ctx;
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
TEST_F(search_test, abort_or_cancel_returns_minus_31000_and_stores_nothing) {
    root r("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq -");
    for (bool const cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled context" : "abort flag");
        clear_transposition_table();
        search_context ctx;
        ctx.seen = r.history();
        if (cancel)
            ctx.cancelled = true;
        else
            set_abort(true);
        pv_node node;
        EXPECT_EQ(search(6 * 4 + 41, 1, ctx, r.p, r.hash, r.side, r.map, -31000, 31000, node, false), -31000);
        EXPECT_EQ(quiescence_search(1, 40, ctx, r.p, r.hash, r.side, r.map, -31000, 31000, 31000), -31000);
        set_abort(false);
        int s, e = 31000;
        move m;
        EXPECT_EQ(lookup_transposition_table(r.hash, r.side, 0, 1, -31000, 31000, s, m, e), 0);
        EXPECT_EQ(m.piece, none);
        if (!cancel) continue;
        // Another context searches on while the first one stays cancelled.
        search_context other;
        other.seen = r.history();
        pv_node other_node;
        int const v =
            search(6 * 3 + 41, 1, other, r.p, r.hash, r.side, r.map, -31000, 31000, other_node, false);
        EXPECT_GT(v, -30000);
        EXPECT_NE(lookup_transposition_table(r.hash, r.side, 0, 1, -31000, 31000, s, m, e), 0);
        other.give_back(other_node.next);
    }
}

TEST_F(search_test, exact_table_hit_keeps_the_variation_only_behind_the_same_move) {
    root r("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq -");
    search_context ctx;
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
    ASSERT_EQ(lookup_transposition_table(r.hash, r.side, 6 * 4 + 41, 1, -31000, 31000, s, m, e), tt_exact);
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
TEST_F(search_test, quiescence_with_only_losing_captures_is_no_stalemate) {
    root r("k5r1/8/8/8/8/p2b3p/P6P/Rn5K w - -");
    search_context ctx;
    int const v = quiescence_search(1, 40, ctx, r.p, r.hash, r.side, r.map, -200, -199, 31000);
    EXPECT_LT(v, -199);
    EXPECT_EQ(ctx.cursor, ctx.buffer_begin());
    // The true stalemate still scores 0.
    root s("k7/2Q5/1K6/8/8/8/8/8 b - -");
    EXPECT_EQ(quiescence_search(1, 40, ctx, s.p, s.hash, s.side, s.map, -200, -199, 31000), 0);
}

// Node-count signature: fixed-depth, single-thread searches from fixed
// positions on an empty table give these exact counts. A change that is meant
// to alter the search (or the evaluation and move ordering it depends on)
// updates them deliberately, saying so; any other change must leave them alone.
TEST_F(search_test, bench_signature) {
    struct bench_case {
        char const* fen;
        int depth;
        uint64_t full_width, quiescence;
    } const cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", 6, 2748, 9416},
        {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -", 5, 7209, 59620},
        {"r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP1BBPPP/R2QK2R w KQ -", 5, 4558, 34737},
        {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -", 8, 20840, 32090},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.fen);
        clear_transposition_table();
        full_width_nodes = 0;
        quiescence_nodes = 0;
        root r(c.fen);
        search_context ctx;
        search_root(r.p, r.side, c.depth, ctx, r.history());
        EXPECT_EQ(full_width_nodes.load(), c.full_width);
        EXPECT_EQ(quiescence_nodes.load(), c.quiescence);
    }
}

}  // namespace
