// Tests of the calculation manager: iterative deepening, stopping, threads and its output.
#include "search/calc_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <locale>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "board/fen.h"
#include "board/notation.h"
#include "eval/evaluate.h"
#include "eval/pawn_hash.h"
#include "move_list.h"
#include "movegen/move_parser.h"
#include "search/root_list.h"
#include "search/search.h"
#include "search/search_statistics.h"
#include "search/skill.h"
#include "search/transposition_table.h"
#include "test_setup.h"
#include "text_helpers.h"
#include "util/random.h"

namespace {

using namespace std::chrono_literals;

char const* const start_fen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -";
char const* const middle_game_fens[] = {
    "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq -",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
    "r2q1rk1/1b2bppp/p2ppn2/1p6/3NP3/1BN1Q3/PPP2PPP/R4RK1 w - -",
    "2r2rk1/pp1bqppp/2n1pn2/3p4/2PP4/P1N1PN2/1PQ2PPP/R3KB1R b KQ -",
};

struct test_position {
    position pos{};
    color side = white;
    seen_positions seen{};
};

test_position from_fen(std::string const& fen) {
    test_position t;
    read_test_fen(fen, t.pos, t.side);
    t.seen.reset(get_zobrist_hash(t.pos));
    return t;
}

// True when the variation is a sequence of legal moves from p.
bool is_legal_line(position p, color side, pv_node const& variation) {
    for (pv_node const* n = &variation; n && n->mv.piece != none; n = n->next) {
        if (!is_valid_move(p, n->mv, side)) return false;
        apply_move(p, n->mv, side);
        side = opponent(side);
    }
    return true;
}

// Remembers every report of a calculation, and whether each variation was
// legal when it was reported (workers write the chains while they search).
struct recording_callback : new_best_move_callback {
    std::vector<int> depths;
    std::vector<int> scores;
    std::vector<uint64_t> nodes;
    std::vector<move> root_moves;
    int illegal_lines = 0;
    void on_new_best_move(position const& p, color side, int depth, int evaluation, uint64_t node_count,
                          duration const&, pv_node const& variation) override {
        depths.push_back(depth);
        scores.push_back(evaluation);
        nodes.push_back(node_count);
        root_moves.push_back(variation.mv);
        if (!is_legal_line(p, side, variation)) ++illegal_lines;
    }
    int deepest() const { return depths.empty() ? -1 : *std::max_element(depths.begin(), depths.end()); }
};

// Tells a waiting test when a calculation has reported the given depth.
class depth_watch : public new_best_move_callback {
public:
    explicit depth_watch(int depth) : depth_(depth) {}
    void on_new_best_move(position const&, color, int depth, int, uint64_t, duration const&,
                          pv_node const&) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (depth < depth_) return;
        reached_ = true;
        reached_changed_.notify_all();
    }
    // False when the depth has not been reported within the time.
    bool wait(std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(mutex_);
        return reached_changed_.wait_for(lock, timeout, [this] { return reached_; });
    }

private:
    int const depth_;
    std::mutex mutex_;
    std::condition_variable reached_changed_;
    bool reached_ = false;
};

// The outcome of one calc call.
struct calc_result {
    bool found = false;
    move best{};
    int score = 0;
    std::string err;
};

// Sets up the tables once; each test starts from an empty transposition
// table and sets up its managers with `config`.
class calc_test : public testing::Test {
protected:
    static void SetUpTestSuite() {
        init_engine_tables();
        table.resize(16);
        pawns.resize(2);
    }
    void SetUp() override { table.clear(); }

    static inline transposition_table table;
    static inline pawn_hash_table pawns;
    static inline random_source random;
    calc_config config;

    // Runs one calculation on this thread with its diagnostics captured.
    static calc_result run_calc(calc_manager& manager, test_position const& t, search_limits const& limits,
                                new_best_move_callback& callback, int16_t mate_to_beat = 0) {
        calc_result r;
        stream_capture err(std::cerr);
        r.found = manager.calc(t.pos, t.side, r.best, r.score, limits, 1, t.seen, mate_to_beat, callback);
        r.err = err.text();
        return r;
    }
    static calc_result run_calc(calc_manager& manager, test_position const& t, duration limit,
                                new_best_move_callback& callback, int16_t mate_to_beat = 0) {
        return run_calc(manager, t, search_limits(limit), callback, mate_to_beat);
    }
};

// Runs a calculation on its own thread so that a test can stop it, and can
// fail instead of hanging when it does not return.
class async_calc {
public:
    async_calc(calc_manager& manager, test_position const& t, duration limit)
        : manager_(manager), limit_(limit) {
        worker_ = std::thread([this, &manager, t] {
            calc_result r;
            recording_callback callback;
            r.found =
                manager.calc(t.pos, t.side, r.best, r.score, search_limits(limit_), 1, t.seen, 0, callback);
            std::lock_guard<std::mutex> lock(mutex_);
            result_ = r;
            finished_ = true;
            done_.notify_all();
        });
    }
    ~async_calc() {
        if (!wait_for(30s)) manager_.request_stop();  // rescue a hung calculation so the test binary ends
        worker_.join();
    }
    bool wait_for(std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(mutex_);
        return done_.wait_for(lock, timeout, [this] { return finished_; });
    }
    bool finished() {
        std::lock_guard<std::mutex> lock(mutex_);
        return finished_;
    }
    calc_result result() {
        std::lock_guard<std::mutex> lock(mutex_);
        return result_;
    }

private:
    calc_manager& manager_;
    duration const limit_;
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    calc_result result_;
    std::thread worker_;
};

}  // namespace

using CalcManager = calc_test;
using CalcManagerThreaded = calc_test;

TEST_F(CalcManager, PositionWithOneLegalMoveIsSearchedToTheMaximumDepth) {
    // White's king on a1 can only take the rook on b2.
    test_position const t = from_fen("7k/8/8/8/8/8/1r6/K7 w - -");
    config.threads = 2;
    config.depth = 6;
    calc_manager manager(config, table, pawns, random);
    recording_callback callback;
    calc_result const r = run_calc(manager, t, duration_max, callback);
    ASSERT_TRUE(r.found);
    EXPECT_EQ(move_to_string(r.best), "Ka1xb2  ");
    EXPECT_EQ(callback.deepest(), 6) << r.err;
    EXPECT_TRUE(contains(r.err, "Pondering...\n")) << r.err;
}

// Set-up positions that no game reaches: the reader refuses kings side by
// side, and everything else it accepts is searched without a fault (the
// sanitizer build runs this too) and answered with one of its legal moves.
TEST_F(CalcManager, CrowdedAndContradictoryPositionsAreRefusedOrSearched) {
    struct {
        char const* fen;
        bool accepted;
    } const cases[] = {
        {"8/8/8/8/8/8/8/Kk6 b - - 0 1", false},
        {"8/8/8/8/8/8/8/Kk6 w - - 0 1", false},
        {"8/8/8/3kK3/8/8/8/8 w - -", false},
        {"8/8/8/8/8/2k5/1K6/8 b - -", false},
        // Fifteen queens a side.
        {"qqqqkqqq/qqqqqqqq/8/8/8/8/QQQQQQQQ/QQQQKQQQ w - -", true},
        {"qqqqkqqq/qqqqqqqq/8/8/8/8/QQQQQQQQ/QQQQKQQQ b - -", true},
        {"qqqqkqqq/1qqqqqqq/q7/8/8/7Q/QQQQQQQ1/QQQQKQQQ w - -", true},
        // Pawns on the back ranks, own and enemy.
        {"PPPPkPPP/8/8/8/8/8/8/ppppKppp w - -", true},
        {"PPPPkPPP/8/8/8/8/8/8/ppppKppp b - -", true},
        {"pppkpppp/8/8/8/8/8/8/PPPPKPPP w - -", true},
        // Castling rights without rooks, or without the king at home.
        {"4k3/8/8/8/8/8/8/4K3 w KQkq -", true},
        {"r3k3/8/8/8/8/8/8/1K2N2n b KQkq -", true},
        {"4k2r/8/8/8/8/8/8/R5K1 w KQkq -", true},
        // En-passant squares without a pawn that could have stepped there,
        // on the wrong side's rank, or behind another piece.
        {"4k3/8/8/4P3/8/8/8/4K3 w - d6", true},
        {"4k3/8/8/3nP3/8/8/8/4K3 w - d6", true},
        {"4k3/8/8/3pP3/8/8/8/4K3 b - d6", true},
        {"4k3/8/8/8/3pP3/8/8/4K3 w - e3", true},
        {"4k3/8/8/8/8/8/8/4K3 b - a3", true},
    };
    config.threads = 1;
    config.depth = 4;
    calc_manager manager(config, table, pawns, random);
    for (auto const& c : cases) {
        SCOPED_TRACE(c.fen);
        test_position t;
        std::string error;
        bool const accepted = parse_fen(c.fen, t.pos, t.side, &error);
        EXPECT_EQ(accepted, c.accepted) << error;
        if (!accepted) {
            EXPECT_EQ(error, "The side not to move is in check.");
            continue;
        }
        t.seen.reset(get_zobrist_hash(t.pos));
        std::vector<move> const legal = legal_moves(t.pos, t.side);
        recording_callback callback;
        calc_result const r = run_calc(manager, t, from_milliseconds(1000), callback);
        EXPECT_EQ(r.found, !legal.empty());
        if (r.found) {
            EXPECT_NE(std::find(legal.begin(), legal.end(), r.best), legal.end());
        }
        EXPECT_FALSE(contains(r.err, "FAIL")) << r.err;
    }
}

TEST_F(CalcManager, IterationsStartAtTwoOrThreeAndReportEveryDepth) {
    test_position const t = from_fen(middle_game_fens[0]);
    config.threads = 1;
    struct {
        int max_depth;
        std::vector<int> depths;  // the static evaluation, then every iteration
    } const cases[] = {{1, {0, 1}}, {3, {0, 3}}, {4, {0, 2, 3, 4}}, {5, {0, 3, 4, 5}}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.max_depth);
        config.depth = int16_t(c.max_depth);
        calc_manager manager(config, table, pawns, random);
        recording_callback callback;
        calc_result const r = run_calc(manager, t, duration_max, callback);
        ASSERT_TRUE(r.found);
        // An iteration reports each new best move (the final report repeats
        // the last depth); compare the distinct depths in order.
        std::vector<int> seen = callback.depths;
        seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
        EXPECT_EQ(seen, c.depths);
        EXPECT_EQ(callback.depths.front(), 0);
        EXPECT_EQ(callback.nodes.front(), 0u);
        EXPECT_EQ(callback.scores.front(), evaluate_uncached(t.pos, t.side));
    }
}

TEST_F(CalcManager, OneThreadIsDeterministicForAFixedSeed) {
    config.threads = 1;
    config.depth = 7;
    for (char const* fen : {middle_game_fens[1], middle_game_fens[3]}) {
        SCOPED_TRACE(fen);
        test_position const t = from_fen(fen);
        calc_result runs[2];
        calc_totals totals[2];
        std::vector<int> reports[2];
        for (int i = 0; i < 2; ++i) {
            table.clear();
            random.reseed(12345);
            calc_manager manager(config, table, pawns, random);
            recording_callback callback;
            runs[i] = run_calc(manager, t, duration_max, callback);
            totals[i] = manager.totals();
            reports[i] = callback.scores;
        }
        ASSERT_TRUE(runs[0].found);
        EXPECT_EQ(runs[0].best, runs[1].best);
        EXPECT_EQ(runs[0].score, runs[1].score);
        EXPECT_GT(totals[0].full_width_nodes, 0u);
        EXPECT_EQ(totals[0].full_width_nodes, totals[1].full_width_nodes);
        EXPECT_EQ(totals[0].quiescence_nodes, totals[1].quiescence_nodes);
        EXPECT_EQ(reports[0], reports[1]);
    }
}

TEST_F(CalcManager, MateStopsTheDeepeningOnlyWhenItBeatsTheMateToBeat) {
    char const* const white_mates = "6k1/5ppp/8/8/8/8/8/R5K1 w - -";    // Ra8 mates
    char const* const black_is_mated = "k7/P6p/1K6/8/8/8/8/6R1 b - -";  // either pawn move, then Rg8 mates
    struct {
        char const* fen;
        int16_t mate_to_beat;
        bool early;
    } const cases[] = {
        {white_mates, 0, true},     {white_mates, 30998, true},     {white_mates, 30999, false},
        {black_is_mated, 0, false}, {black_is_mated, -31000, true},
    };
    config.threads = 2;
    config.depth = 5;
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.fen) + " to beat " + std::to_string(c.mate_to_beat));
        test_position const t = from_fen(c.fen);
        calc_manager manager(config, table, pawns, random);
        recording_callback callback;
        calc_result const r = run_calc(manager, t, duration_max, callback, c.mate_to_beat);
        ASSERT_TRUE(r.found);
        EXPECT_TRUE(r.score > mate_threshold || r.score < -mate_threshold) << r.score;
        EXPECT_EQ(contains(r.err, "Early break due to mate at 3\n"), c.early) << r.err;
        EXPECT_EQ(callback.deepest(), c.early ? 3 : 5);
        if (t.side == white) {
            EXPECT_EQ(move_to_string(r.best), "Ra1-a8  ");
            EXPECT_EQ(r.score, 31000 - 1);
        }
    }
}

TEST_F(CalcManager, NoLegalMoveReportsTheResult) {
    struct {
        char const* fen;
        int score;
        char const* err;  // the lines after the time limit line
        char const* out;
    } const cases[] = {
        {"7k/8/8/8/8/8/5PPP/r5K1 w - -", -31000, "BLACK WINS\n", ""},
        {"R5k1/5ppp/8/8/8/8/8/6K1 b - -", 31000, "\nWHITE WINS\n", ""},
        {"7k/8/8/8/8/8/5q2/7K w - -", 0, "DRAW\n", ""},
        {"7k/5Q2/8/8/8/8/8/K7 b - -", 0, "DRAW\n", "\n"},
    };
    config.threads = 1;
    config.depth = 4;
    calc_manager manager(config, table, pawns, random);
    for (auto const& c : cases) {
        for (bool blank_line : {true, false}) {
            SCOPED_TRACE(std::string(c.fen) + (blank_line ? "" : " without the blank line"));
            test_position const t = from_fen(c.fen);
            recording_callback callback;
            stream_capture out(std::cout);
            stream_capture err(std::cerr);
            search_limits limits(from_milliseconds(1000));
            limits.blank_line_on_stalemate = blank_line;
            move best;
            int score = 1;
            EXPECT_FALSE(manager.calc(t.pos, t.side, best, score, limits, 1, t.seen, 0, callback));
            EXPECT_EQ(score, c.score);
            EXPECT_EQ(err.text(), std::string("Current move time limit is 1000 ms\n") + c.err);
            EXPECT_EQ(out.text(), blank_line ? c.out : "");
            EXPECT_TRUE(callback.depths.empty());
        }
    }
}

// The limits of one calculation beyond the clock.
struct limited_run {
    calc_result result;
    recording_callback callback;
};

limited_run run_limited(calc_manager& manager, test_position const& t, search_limits const& limits) {
    limited_run run;
    stream_capture err(std::cerr);
    run.result.found =
        manager.calc(t.pos, t.side, run.result.best, run.result.score, limits, 1, t.seen, 0, run.callback);
    run.result.err = err.text();
    return run;
}

TEST_F(CalcManager, NodeBudgetEndsTheSearchJustAfterItIsSpent) {
    test_position const t = from_fen(middle_game_fens[1]);
    config.depth = 30;  // far beyond the budgets; ends a search that ignores them
    for (int threads : {1, 3}) {
        config.threads = threads;
        calc_manager manager(config, table, pawns, random);
        for (uint64_t budget : {20000u, 200000u, 600000u}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, budget " + std::to_string(budget));
            search_limits limits;
            limits.nodes = budget;
            limited_run const run = run_limited(manager, t, limits);
            ASSERT_TRUE(run.result.found);
            EXPECT_TRUE(is_valid_move(t.pos, run.result.best, t.side));
            // The final report carries the calculation's node total. Each
            // thread checks the budget whenever it hands on a thousand
            // nodes, so the search ends within a few thousand nodes of it.
            uint64_t const nodes = run.callback.nodes.back();
            EXPECT_GE(nodes, budget) << run.result.err;
            EXPECT_LE(nodes, budget + uint64_t(threads) * 4096) << run.result.err;
            EXPECT_TRUE(contains(run.result.err, "due to node limit")) << run.result.err;
        }
    }
}

TEST_F(CalcManager, AWeakLevelMissesAMateInThreeThatFullStrengthFinds) {
    // Kc5 and Kd5 mate in three; the other moves mate later.
    test_position const t = from_fen("k7/8/8/8/2K5/8/8/1Q6 w - - 0 1");
    config.threads = 1;
    config.depth = 40;
    calc_manager manager(config, table, pawns, random);
    {
        search_limits limits(duration(2000000));
        limited_run const run = run_limited(manager, t, limits);
        ASSERT_TRUE(run.result.found);
        std::string const best = move_to_coordinates(run.result.best);
        EXPECT_TRUE(best == "c4c5" || best == "c4d5") << best;
        EXPECT_GT(run.result.score, mate_threshold);
    }
    skill_plan const plan = plan_for_elo(lowest_elo);
    std::vector<std::string> chosen;
    for (uint64_t seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE(seed);
        table.clear();
        random.reseed(seed);
        search_limits limits(duration(2000000));
        limits.elo = lowest_elo;
        limited_run const run = run_limited(manager, t, limits);
        ASSERT_TRUE(run.result.found);
        EXPECT_TRUE(is_valid_move(t.pos, run.result.best, t.side));
        // Two plies cannot see a mate five plies deep.
        EXPECT_LE(run.callback.deepest(), plan.depth);
        for (int score : run.callback.scores) EXPECT_LT(score, mate_threshold);
        EXPECT_LT(run.result.score, mate_threshold);
        // The chosen move is the last line shown, so that the expected reply is its own.
        ASSERT_FALSE(run.callback.root_moves.empty());
        EXPECT_EQ(run.callback.root_moves.back(), run.result.best);
        EXPECT_EQ(run.callback.illegal_lines, 0);
        chosen.push_back(move_to_coordinates(run.result.best));
    }
    std::sort(chosen.begin(), chosen.end());
    EXPECT_GT(std::unique(chosen.begin(), chosen.end()) - chosen.begin(), 1)
        << "the level never varies its move";
}

TEST_F(CalcManagerThreaded, AWeakLevelSearchesAloneWhateverTheThreads) {
    // The level's budget buys the same search with four threads as with one:
    // the same lines, move and node count for a fixed seed.
    test_position const t = from_fen(middle_game_fens[1]);
    std::vector<int> scores[2];
    calc_result results[2];
    uint64_t nodes[2] = {};
    int const threads[2] = {1, 4};
    for (int i = 0; i < 2; ++i) {
        config.threads = threads[i];
        table.clear();
        random.reseed(777);
        calc_manager manager(config, table, pawns, random);
        search_limits limits(duration(20000000));
        limits.elo = 1500;
        limited_run const run = run_limited(manager, t, limits);
        ASSERT_TRUE(run.result.found);
        results[i] = run.result;
        scores[i] = run.callback.scores;
        nodes[i] = manager.totals().full_width_nodes + manager.totals().quiescence_nodes;
    }
    EXPECT_EQ(results[0].best, results[1].best);
    EXPECT_EQ(scores[0], scores[1]);
    EXPECT_EQ(nodes[0], nodes[1]);
}

TEST_F(CalcManager, ANodeBudgetOnOneThreadEndsAtTheSameNodeInEveryRun) {
    // A "go nodes" search on one thread repeats itself exactly: the budget
    // is checked by the search at fixed node counts, not by the clock.
    test_position const t = from_fen(middle_game_fens[3]);
    config.threads = 1;
    config.depth = 12;
    uint64_t nodes[2] = {};
    move best[2];
    for (int i = 0; i < 2; ++i) {
        table.clear();
        random.reseed(777);
        calc_manager manager(config, table, pawns, random);
        search_limits limits;
        limits.nodes = 150000;
        limited_run const run = run_limited(manager, t, limits);
        ASSERT_TRUE(run.result.found);
        nodes[i] = run.callback.nodes.back();
        best[i] = run.result.best;
    }
    EXPECT_EQ(nodes[0], nodes[1]);
    EXPECT_EQ(best[0], best[1]);
}

TEST_F(CalcManager, MateTargetStopsOnAMateThatShortOnly) {
    char const* const mate_in_three = "k4r2/1R4pb/1pQp1n1p/3P4/5p1P/3P2P1/r1q1R2K/8 w - -";
    struct {
        int mate;  // moves; 0: no target
        bool early;
    } const cases[] = {{3, true}, {5, true}, {2, false}};
    config.threads = 2;
    config.depth = 8;
    test_position const t = from_fen(mate_in_three);
    for (auto const& c : cases) {
        SCOPED_TRACE("mate " + std::to_string(c.mate));
        calc_manager manager(config, table, pawns, random);
        search_limits limits;
        limits.mate = c.mate;
        limited_run const run = run_limited(manager, t, limits);
        ASSERT_TRUE(run.result.found);
        EXPECT_EQ(contains(run.result.err, "Early break due to mate at "), c.early) << run.result.err;
        EXPECT_EQ(run.callback.deepest() < 8, c.early);
        if (c.early) {
            EXPECT_EQ(run.result.score, 31000 - 5) << run.result.err;
        }
    }
}

TEST_F(CalcManager, RootMovesRestrictTheSearch) {
    test_position const t = from_fen(start_fen);
    config.threads = 2;
    config.depth = 5;
    auto const find = [&](char const* text) {
        move m;
        EXPECT_TRUE(parse_move(t.pos, t.side, text, m, false)) << text;
        return m;
    };
    calc_manager manager(config, table, pawns, random);
    std::vector<move> const allowed = {find("a2a3"), find("h2h4")};
    search_limits limits;
    limits.root_moves = allowed;
    limited_run const run = run_limited(manager, t, limits);
    ASSERT_TRUE(run.result.found);
    EXPECT_EQ(run.callback.deepest(), 5);
    for (move const& m : run.callback.root_moves)
        EXPECT_NE(std::find(allowed.begin(), allowed.end(), m), allowed.end()) << move_to_string(m);
    EXPECT_FALSE(contains(run.result.err, "FAIL:")) << run.result.err;

    // A list that names none of the legal moves restricts nothing.
    search_limits foreign;
    foreign.root_moves = {move{0, knight, 57, 42, none}};  // black's Nb8-c6
    limited_run const all = run_limited(manager, t, foreign);
    ASSERT_TRUE(all.result.found);
    EXPECT_TRUE(is_valid_move(t.pos, all.result.best, t.side));
    EXPECT_EQ(all.callback.deepest(), 5);
}

TEST_F(CalcManager, OverlongGameHistoryIsCutToFit) {
    test_position t = from_fen(start_fen);
    t.seen.count = seen_positions::capacity - 1;
    for (int i = 0; i < seen_positions::capacity; ++i) t.seen.hashes[i] = uint64_t(i) * 0x9e3779b97f4a7c15ULL;
    config.threads = 2;
    config.depth = 5;
    calc_manager manager(config, table, pawns, random);
    recording_callback callback;
    calc_result const r = run_calc(manager, t, duration_max, callback);
    ASSERT_TRUE(r.found);
    EXPECT_TRUE(is_valid_move(t.pos, r.best, t.side));
    EXPECT_EQ(callback.deepest(), 5);
}

TEST_F(CalcManager, StopWhileIdleChangesNothing) {
    test_position const t = from_fen(middle_game_fens[2]);
    config.threads = 2;
    config.depth = 4;
    calc_manager manager(config, table, pawns, random);
    manager.request_stop();
    recording_callback callback;
    calc_result const r = run_calc(manager, t, duration_max, callback);
    ASSERT_TRUE(r.found);
    EXPECT_EQ(callback.deepest(), 4);
    EXPECT_FALSE(contains(r.err, "Aborted with")) << r.err;
}

TEST_F(CalcManager, StopBeforeStartEndsTheAnnouncedCalculationOnly) {
    test_position const t = from_fen(start_fen);
    config.threads = 2;
    config.depth = 40;
    calc_manager manager(config, table, pawns, random);
    manager.announce_calc();
    manager.request_stop();
    {
        stream_capture err(std::cerr);
        async_calc pondering(manager, t, duration_max);
        ASSERT_TRUE(pondering.wait_for(10s)) << "a stop before the start was lost";
        calc_result const r = pondering.result();
        ASSERT_TRUE(r.found);
        EXPECT_TRUE(is_valid_move(t.pos, r.best, t.side));
    }
    // The stop was consumed: the next calculation searches to its depth.
    search_limits four_plies;
    four_plies.depth = 4;
    recording_callback callback;
    calc_result const r = run_calc(manager, t, four_plies, callback);
    EXPECT_EQ(callback.deepest(), 4);
    EXPECT_FALSE(contains(r.err, "Aborted with")) << r.err;
}

TEST_F(CalcManager, ACalculationWithoutResultsReportsTheStaticEvaluation) {
    // Stopped before it starts, no iteration delivers a result; the root
    // list's scores are still the random keys of its first order, which
    // must not reach the final report.
    test_position const t = from_fen(middle_game_fens[1]);
    config.threads = 1;
    config.depth = 40;
    calc_manager manager(config, table, pawns, random);
    manager.announce_calc();
    manager.request_stop();
    recording_callback callback;
    calc_result const r = run_calc(manager, t, duration_max, callback);
    ASSERT_TRUE(r.found);
    ASSERT_EQ(callback.depths.size(), 2u) << r.err;
    EXPECT_EQ(callback.depths.back(), 0);
    EXPECT_EQ(callback.scores.back(), evaluate_uncached(t.pos, t.side));
    EXPECT_EQ(callback.scores.front(), callback.scores.back());
}

TEST_F(CalcManager, TimeLimitEndsTheSearch) {
    test_position const t = from_fen(middle_game_fens[1]);
    config.threads = 2;
    config.depth = 40;
    calc_manager manager(config, table, pawns, random);
    recording_callback callback;
    calc_result const r = run_calc(manager, t, from_milliseconds(200), callback);
    ASSERT_TRUE(r.found);
    EXPECT_TRUE(is_valid_move(t.pos, r.best, t.side));
    // The manager's own report says the limit, not the maximum depth, ended it.
    EXPECT_TRUE(contains(r.err, "Current move time limit is 200 ms\n")) << r.err;
    EXPECT_TRUE(contains(r.err, "Triggering search abort due to time limit at depth ") ||
                contains(r.err, "Not increasing depth due to time limit. Elapsed: "))
        << r.err;
}

// Limits counted from an origin before calc: the time already gone since
// the command that asked for the search is not searched again. A limit
// that passed before calc began ends the first iteration; counted from the
// start of calc, the same limit would leave seconds for many iterations.
TEST_F(CalcManager, TimeLimitsCountFromTheOrigin) {
    test_position const t = from_fen(middle_game_fens[1]);
    config.threads = 1;
    config.depth = 40;
    calc_manager manager(config, table, pawns, random);
    recording_callback callback;
    search_limits limits(from_milliseconds(3000));
    limits.origin = now() - from_milliseconds(10000);
    calc_result const r = run_calc(manager, t, limits, callback);
    ASSERT_TRUE(r.found);
    EXPECT_TRUE(is_valid_move(t.pos, r.best, t.side));
    EXPECT_TRUE(contains(r.err, "Triggering search abort due to time limit at depth ") ||
                contains(r.err, "Not increasing depth due to time limit. Elapsed: "))
        << r.err;
    EXPECT_LE(callback.deepest(), 3) << r.err;
}

TEST_F(CalcManagerThreaded, PonderingRunsUntilStopped) {
    // One thread searches on the calculating thread itself, more hand their
    // root moves to workers; a stop from outside ends both.
    test_position const t = from_fen(middle_game_fens[0]);
    config.depth = 40;
    for (int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        config.threads = threads;
        calc_manager manager(config, table, pawns, random);
        stream_capture err(std::cerr);
        async_calc pondering(manager, t, duration_max);
        EXPECT_FALSE(pondering.wait_for(400ms)) << "pondering stopped by itself";
        manager.request_stop();
        ASSERT_TRUE(pondering.wait_for(10s)) << "pondering did not stop on request";
        calc_result const r = pondering.result();
        ASSERT_TRUE(r.found);
        EXPECT_TRUE(is_valid_move(t.pos, r.best, t.side));
    }
}

TEST_F(CalcManagerThreaded, APonderSearchGivenTimeLimitsEndsByThem) {
    // The front end turns a search without time limits into a timed one
    // while it runs; the limits count from the start of the calculation.
    test_position const t = from_fen(middle_game_fens[0]);
    config.depth = 40;
    for (auto const& [threads, limit] : {std::pair{1, from_milliseconds(600)},
                                         {1, from_milliseconds(100)},
                                         {2, from_milliseconds(600)},
                                         {2, from_milliseconds(100)}}) {
        SCOPED_TRACE(std::to_string(threads) + " threads, limit " + std::to_string(limit));
        config.threads = threads;
        calc_manager manager(config, table, pawns, random);
        search_limits limits;
        stream_capture err(std::cerr);
        std::atomic<bool> finished{false};
        depth_watch watch(4);
        // Taken before the calculation starts, so that its limits end no
        // earlier than begin + limit.
        auto const begin = std::chrono::steady_clock::now();
        std::thread searcher([&] {
            move best;
            int score = 0;
            manager.calc(t.pos, t.side, best, score, limits, 1, t.seen, 0, watch);
            finished.store(true);
        });
        // The limits change while the search is under way, some iterations deep.
        EXPECT_TRUE(watch.wait(10s)) << "no report of depth 4";
        EXPECT_FALSE(finished.load()) << "the search without limits ended by itself";
        limits.soft.store(limit);
        limits.hard.store(limit);
        manager.limits_changed();
        while (!finished.load() && std::chrono::steady_clock::now() - begin < 30s)
            std::this_thread::sleep_for(1ms);
        auto const took = std::chrono::steady_clock::now() - begin;
        EXPECT_TRUE(finished.load()) << "the search went on past its new limits";
        if (!finished.load()) manager.request_stop();  // rescue, so that the failure does not hang
        searcher.join();
        // A limit already passed ends it at once, a later one when it comes:
        // the manager reports that the time ended the search (without limits
        // it has no time to report on).
        std::string const report = err.text();
        EXPECT_TRUE(contains(report, "Triggering search abort due to time limit at depth ") ||
                    contains(report, "Not increasing depth due to time limit. Elapsed: "))
            << report;
        EXPECT_GE(took, std::chrono::microseconds(limit));
    }
}

TEST_F(CalcManagerThreaded, LimitsChangedGetsThroughWhileTheWorkersAreBusy) {
    // The ponder hand-over with a full pool: the front end has stored limits
    // that have already passed, and the manager sees them (it wakes on the
    // workers' results) before limits_changed is called. Neither may wait
    // for the other: limits_changed returns at once and the search ends.
    test_position const t = from_fen(middle_game_fens[1]);
    config.depth = 40;
    config.threads = 16;
    calc_manager manager(config, table, pawns, random);
    stream_capture err(std::cerr);
    search_limits limits;
    std::atomic<bool> finished{false};
    std::thread searcher([&] {
        move best;
        int score = 0;
        recording_callback callback;
        manager.calc(t.pos, t.side, best, score, limits, 1, t.seen, 0, callback);
        finished.store(true);
    });
    std::this_thread::sleep_for(300ms);
    limits.soft.store(from_milliseconds(1));
    limits.hard.store(from_milliseconds(1));
    std::this_thread::sleep_for(100ms);  // the manager meets the passed limits on its own
    std::atomic<bool> changed{false};
    std::thread front_end([&] {
        manager.limits_changed();
        changed.store(true);
    });
    auto const begin = std::chrono::steady_clock::now();
    while (!(changed.load() && finished.load()) && std::chrono::steady_clock::now() - begin < 10s)
        std::this_thread::sleep_for(1ms);
    if (!changed.load() || !finished.load()) {
        // The threads hold each other: nothing can end them, so end the binary.
        ADD_FAILURE() << "limits_changed " << (changed.load() ? "returned" : "blocked") << ", the search "
                      << (finished.load() ? "ended" : "ran on");
        std::cout.flush();
        std::_Exit(1);
    }
    front_end.join();
    searcher.join();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 2s);
}

TEST_F(CalcManagerThreaded, FirstMoveOfEachIterationIsSearchedAlone) {
    // The first root move searched is the previous iteration's best, and no
    // other root move of the iteration is scored before it (the helpers'
    // scores are dropped), so every iteration's first report repeats the
    // move of the last report before it.
    config.threads = 4;
    config.depth = 7;
    for (char const* fen : {middle_game_fens[0], middle_game_fens[2], middle_game_fens[3]}) {
        SCOPED_TRACE(fen);
        test_position const t = from_fen(fen);
        calc_manager manager(config, table, pawns, random);
        recording_callback callback;
        calc_result const r = run_calc(manager, t, duration_max, callback);
        ASSERT_TRUE(r.found);
        ASSERT_EQ(callback.deepest(), 7);
        EXPECT_EQ(callback.illegal_lines, 0);
        for (size_t i = 1; i + 1 < callback.depths.size(); ++i) {
            if (callback.depths[i] == callback.depths[i - 1]) continue;
            EXPECT_EQ(callback.root_moves[i], callback.root_moves[i - 1])
                << "depth " << callback.depths[i] << " began with " << move_to_string(callback.root_moves[i]);
        }
        EXPECT_EQ(callback.root_moves.back(), r.best);
    }
}

TEST_F(CalcManagerThreaded, HelpersStopWithTheirCalculation) {
    // Each calculation ends at its depth, not by an abort, while its helpers
    // may still search; the next one, on another root, starts at once and
    // must find a legal move of its own root. Once the last has returned,
    // no helper writes into the table any more.
    config.threads = 4;
    calc_manager manager(config, table, pawns, random);
    search_limits limits;
    limits.depth = 9;
    std::vector<char const*> fens{start_fen};
    fens.insert(fens.end(), std::begin(middle_game_fens), std::end(middle_game_fens));
    for (char const* fen : fens) {
        SCOPED_TRACE(fen);
        test_position const t = from_fen(fen);
        recording_callback callback;
        calc_result const r = run_calc(manager, t, limits, callback);
        ASSERT_TRUE(r.found);
        EXPECT_TRUE(is_valid_move(t.pos, r.best, t.side));
        EXPECT_EQ(callback.deepest(), 9);
        EXPECT_EQ(callback.illegal_lines, 0);
        EXPECT_FALSE(contains(r.err, "FAIL:")) << r.err;
    }
    EXPECT_GT(manager.totals().profile.helper_jobs, 0u);
    std::this_thread::sleep_for(500ms);  // a cancelled helper returns at its next node
    table.clear();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(table.permille(1), 0) << "a helper searched on after its calculation had ended";
}

TEST_F(CalcManagerThreaded, StopInTheGapBeforeCalcStarts) {
    // The front end's pattern: announce, wake the search thread, and the stop
    // arrives before the search thread has entered calc.
    test_position const t = from_fen(middle_game_fens[2]);
    config.threads = 2;
    config.depth = 40;
    calc_manager manager(config, table, pawns, random);
    stream_capture err(std::cerr);
    std::mutex m;
    std::condition_variable wake;
    bool requested = false;
    bool finished = false;
    bool found = false;
    move best;
    std::thread searcher([&] {
        {
            std::unique_lock<std::mutex> lock(m);
            wake.wait(lock, [&] { return requested; });
        }
        std::this_thread::sleep_for(20ms);  // widen the gap
        int score = 0;
        recording_callback callback;
        bool const ok = manager.calc(t.pos, t.side, best, score, search_limits(), 1, t.seen, 0, callback);
        std::lock_guard<std::mutex> lock(m);
        found = ok;
        finished = true;
        wake.notify_all();
    });
    {
        std::lock_guard<std::mutex> lock(m);
        manager.announce_calc();
        requested = true;
        wake.notify_all();
    }
    manager.request_stop();
    bool in_time;
    {
        std::unique_lock<std::mutex> lock(m);
        in_time = wake.wait_for(lock, 10s, [&] { return finished; });
    }
    if (!in_time) manager.request_stop();  // rescue, so that the failure does not hang the binary
    searcher.join();
    EXPECT_TRUE(in_time) << "the stop sent before calc started was lost";
    EXPECT_TRUE(found);
    EXPECT_TRUE(is_valid_move(t.pos, best, t.side));
}

TEST_F(CalcManagerThreaded, ManyShortCalculationsAllReturnLegalMoves) {
    config.depth = 40;
    std::vector<test_position> positions;
    positions.push_back(from_fen(start_fen));
    for (char const* fen : middle_game_fens) positions.push_back(from_fen(fen));
    // One thread searches on the calculating thread, eight with helpers.
    for (int threads : {1, 8}) {
        SCOPED_TRACE(threads);
        config.threads = threads;
        table.clear();  // deeper iterations are not found in the table
        calc_manager manager(config, table, pawns, random);
        stream_capture err(std::cerr);
        // Stops at random moments, idle or not, from another thread; one gap in
        // eight is long enough for deeper iterations. The calm rounds are left
        // alone, so that some calculations end by their time however slowly a
        // loaded machine runs the iterations.
        std::atomic<bool> stopping{true};
        std::atomic<bool> calm_round{false};
        std::thread stopper([&] {
            uint64_t r = 0x2545f4914f6cdd1dULL;
            while (stopping.load()) {
                r ^= r << 13, r ^= r >> 7, r ^= r << 17;
                std::this_thread::sleep_for(std::chrono::microseconds(r % 8 == 0 ? 80000 : 200 + r % 3000));
                if (!calm_round.load()) manager.request_stop();
            }
        });
        int legal = 0;
        int illegal_lines = 0;
        int const rounds = 300;
        auto const begin = std::chrono::steady_clock::now();
        for (int i = 0; i < rounds; ++i) {
            test_position const& t = positions[size_t(i) % positions.size()];
            bool const calm = i % 30 == 29;
            calm_round.store(calm);
            if (i % 7 == 3 && !calm) {
                manager.announce_calc();
                manager.request_stop();
            }
            // Mostly a few milliseconds; every third one longer.
            duration const limit = from_milliseconds(calm ? 200 : i % 3 == 2 ? 60 + i % 40 : i % 4);
            move best;
            int score = 0;
            recording_callback callback;
            if (manager.calc(t.pos, t.side, best, score, search_limits(limit), i, t.seen, 0, callback) &&
                is_valid_move(t.pos, best, t.side))
                ++legal;
            illegal_lines += callback.illegal_lines;
            calm_round.store(false);
        }
        stopping.store(false);
        stopper.join();
        EXPECT_EQ(legal, rounds);
        EXPECT_EQ(illegal_lines, 0);
        EXPECT_LT(std::chrono::steady_clock::now() - begin, 60s);
        if (threads > 1) {
            // A search to a fixed depth hands jobs to the helpers.
            table.clear();
            search_limits deep;
            deep.depth = 12;
            test_position const& t = positions[1];
            move best;
            int score = 0;
            recording_callback callback;
            EXPECT_TRUE(manager.calc(t.pos, t.side, best, score, deep, rounds, t.seen, 0, callback));
            EXPECT_GT(manager.totals().profile.helper_jobs, 0u);
        }
        EXPECT_FALSE(contains(err.text(), "FAIL:"));
    }
}

TEST(CalcManagerOutput, BestSoFarLine) {
    init_engine_tables();
    pv_node last, reply, first;
    first.mv = move{0, pawn, 12, 28, none};
    reply.mv = move{0, knight, 6, 21, none};
    first.next = &reply;
    reply.next = &last;
    stream_capture err(std::cerr);
    new_best_move_callback reporter;
    reporter.on_new_best_move(position{}, white, 3, -25, 1234, 0, first);
    EXPECT_EQ(err.text(), "Best so far:  3     -25       1234  e2-e4   Ng1-f3   \n");
}

namespace {

// Groups digits by three with a comma, as many user locales do.
struct comma_grouping : std::numpunct<char> {
    char do_thousands_sep() const override { return ','; }
    std::string do_grouping() const override { return "\3"; }
};

}  // namespace

TEST(CalcManagerOutput, StatisticsBlock) {
    std::locale const grouped(std::locale::classic(), new comma_grouping);
    tt_statistics tt;
    tt.entries = 1000;
    tt.hits = 50;
    tt.best_moves = 25;
    tt.misses = 25;
    tt.collisions = 3;
    EXPECT_EQ(format_search_statistics(1234567, 7654321, 2000000, tt, 1000, pawn_hash_stats{3, 1}, grouped),
              "\nNode stats:\n"
              "  Total:              8,888,888\n"
              "  Full-width:         1,234,567\n"
              "  Quiescence:         7,654,321\n"
              "  Nodes per second:   4,444,444\n"
              "  Time per node:         225 ns\n"
              "\nTransposition table stats:\n"
              "- Number of entries:       1,000 (25%)\n"
              "- Lookup misses:              25 (25%)\n"
              "- Lookup hits:                50 (50%)\n"
              "- Lookup best moves:          25 (25%)\n"
              "- Index collisions:            3\n"
              "\nPawn structure hash table stats:\n"
              "- Hits:               3 (75%)\n"
              "- Misses:             1 (25%)\n"
              "\n");
    // Nothing counted: no rates and no shares.
    EXPECT_EQ(format_search_statistics(0, 0, 0, tt_statistics{}, 1000, pawn_hash_stats{0, 0}, grouped),
              "\nNode stats:\n"
              "  Total:                      0\n"
              "  Full-width:                 0\n"
              "  Quiescence:                 0\n"
              "\nTransposition table stats:\n"
              "- Number of entries:           0 (0%)\n"
              "- Lookup misses:               0\n"
              "- Lookup hits:                 0\n"
              "- Lookup best moves:           0\n"
              "- Index collisions:            0\n"
              "\nPawn structure hash table stats:\n"
              "- Hits:               0\n"
              "- Misses:             0\n"
              "\n");
    // Nodes within a microsecond: a time per node but no rate.
    std::string const fast =
        format_search_statistics(10, 0, 0, tt_statistics{}, 0, pawn_hash_stats{0, 0}, std::locale::classic());
    EXPECT_TRUE(contains(fast, "  Time per node:           0 ns\n")) << fast;
    EXPECT_FALSE(contains(fast, "Nodes per second")) << fast;
}

TEST(CalcManagerRootList, InsertionKeepsArrivalOrderOfEqualScores) {
    struct {
        std::vector<int32_t> keys;
        std::vector<int16_t> scores;  // resulting order
        std::vector<int> arrivals;    // which insertion each entry came from
    } const cases[] = {
        {{5, 7, 5, -3, 7}, {7, 7, 5, 5, -3}, {1, 4, 0, 2, 3}},
        // Keys are compared with all 32 bits but stored as their low 16 bits.
        {{70000, 5000, 70000}, {4464, 5000, 4464}, {2, 1, 0}},
    };
    for (auto const& c : cases) {
        std::vector<root_entry> list;
        for (size_t i = 0; i < c.keys.size(); ++i) {
            move_info info;
            info.sort_value = int32_t(i);
            insert_root_entry(list, c.keys[i], info, nullptr);
        }
        ASSERT_EQ(list.size(), c.scores.size());
        for (size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(list[i].score, c.scores[i]) << i;
            EXPECT_EQ(list[i].info.sort_value, c.arrivals[i]) << i;
        }
    }
}

TEST(CalcManagerRootList, NodePoolStaysBounded) {
    pv_node_pool pool;
    pv_node* chain = nullptr;
    for (size_t i = 0; i < pv_node_pool::capacity + 100; ++i) {
        pv_node* n = new pv_node();
        n->mv.piece = pawn;
        n->next = chain;
        chain = n;
    }
    pool.give_back(chain);
    EXPECT_EQ(pool.size(), pv_node_pool::capacity);
    pv_node* n = pool.take();
    EXPECT_EQ(n->mv.piece, none);
    EXPECT_EQ(n->next, nullptr);
    EXPECT_EQ(pool.size(), pv_node_pool::capacity - 1);
    pool.give_back(n);
}
