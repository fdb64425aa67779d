// The engine object: its table and pool on demand, and two engines that calculate at once in one process.
#include "engine/engine.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "board/zobrist.h"
#include "eval/pawn_hash.h"
#include "movegen/move_parser.h"
#include "test_setup.h"
#include "text_helpers.h"

namespace {

// An engine's set-up for the tests: small tables, a depth setting and a
// fixed seed.
settings_record small_setup(int threads) {
    settings_record s;
    s.thread_count = threads;
    s.memory = 16;
    s.pawn_hash_table_size = 2;
    s.random_seed = 4242;
    s.depth = 40;
    return s;
}

// A position to search, with its game history.
struct search_position {
    fen_position fen;
    seen_positions seen{};
    explicit search_position(char const* text) : fen(text) { seen.reset(get_zobrist_hash(fen.p)); }
};

// Remembers every new best move a calculation reports.
struct recording_callback : new_best_move_callback {
    std::vector<int> depths;
    std::vector<int> scores;
    std::vector<uint64_t> nodes;
    std::vector<move> moves;
    void on_new_best_move(position const&, color, int depth, int evaluation, uint64_t node_count,
                          duration const&, pv_node const& variation) override {
        depths.push_back(depth);
        scores.push_back(evaluation);
        nodes.push_back(node_count);
        moves.push_back(variation.mv);
    }
};

// Holds a calculation in its first report of a depth until released, so
// that a test can run another calculation while this one is known to be in
// the middle of its search.
class pausing_callback : public recording_callback {
public:
    explicit pausing_callback(int depth) : depth_(depth) {}
    void on_new_best_move(position const& p, color side, int depth, int evaluation, uint64_t node_count,
                          duration const& elapsed, pv_node const& variation) override {
        recording_callback::on_new_best_move(p, side, depth, evaluation, node_count, elapsed, variation);
        std::unique_lock<std::mutex> lock(mutex_);
        if (depth != depth_ || paused_) return;
        paused_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return released_; });
    }
    void wait_until_paused() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return paused_; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    int const depth_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool paused_ = false;
    bool released_ = false;
};

// What one calculation found.
struct calc_outcome {
    bool found = false;
    move best{};
    int score = 0;
};

// Runs the engine's calculation of t under its limits.
calc_outcome calculate(engine& e, search_position const& t, new_best_move_callback& callback) {
    calc_outcome out;
    out.found =
        e.manager().calc(t.fen.p, t.fen.side, out.best, out.score, e.limits(), 1, t.seen, 0, callback);
    return out;
}

char const* const open_game = "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq -";
char const* const sharp_middle_game = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -";

}  // namespace

// The table is mapped, and the pool made, only when asked for; a changed
// size is put in force by the next prepare, and a cleared table is mapped
// anew.
TEST(Engine, PrepareMapsTheTableAndMakesThePoolOnlyWhenNeeded) {
    init_engine_tables();
    engine e(small_setup(1));
    EXPECT_EQ(e.table().bucket_count(), 0u);
    EXPECT_FALSE(e.has_manager());
    EXPECT_TRUE(e.prepare());
    EXPECT_EQ(e.table().size_mib(), 8u);
    EXPECT_TRUE(e.has_manager());
    EXPECT_FALSE(e.prepare());
    e.settings().memory = 40;
    EXPECT_TRUE(e.prepare());
    EXPECT_EQ(e.table().size_mib(), 32u);
    e.table().store(12345, white, 60, 1, 10, 0, 100, move{}, 1, 3);
    e.clear_table();
    EXPECT_TRUE(e.prepare());
    int s, ev;
    move m;
    EXPECT_EQ(e.table().lookup(12345, white, 0, 1, 0, 100, s, m, ev), 0);
    // A new thread count makes a new pool over the same table.
    e.settings().thread_count = 2;
    EXPECT_FALSE(e.prepare());
    EXPECT_TRUE(e.has_manager());
    EXPECT_EQ(e.table().size_mib(), 32u);
}

// Two engines in one process, each with its own tables, random source,
// pool, abort flag, limits and counters: a timed calculation runs to its
// limit, and is ended by it, while a depth-limited one is held in the middle
// of its search. The depth-limited one then goes on to its depth and ends
// with the move, score, reports, node counts and pawn-table counts it has
// alone.
TEST(EngineThreaded, TwoEnginesCalculateAtOnceEachWithItsOwnLimits) {
    init_engine_tables();
    search_position const deep(sharp_middle_game);
    search_position const quick(open_game);
    int const depth = 7;

    recording_callback alone_reports;
    calc_outcome alone;
    std::string alone_text;
    {
        engine e(small_setup(1));
        e.prepare();
        e.limits().depth = depth;
        stream_capture err(std::cerr);
        alone = calculate(e, deep, alone_reports);
        alone_text = err.text();
    }
    ASSERT_TRUE(alone.found);
    ASSERT_FALSE(alone_reports.depths.empty());
    ASSERT_EQ(alone_reports.depths.back(), depth);

    engine depth_engine(small_setup(1));
    depth_engine.prepare();
    depth_engine.limits().depth = depth;
    // Draws of another engine leave this engine's random root order alone.
    engine drawing(small_setup(1));
    for (int i = 0; i < 5; ++i) drawing.random().next();
    pausing_callback depth_reports(depth - 2);
    calc_outcome together;
    stream_capture err(std::cerr);
    std::thread searcher([&] { together = calculate(depth_engine, deep, depth_reports); });
    depth_reports.wait_until_paused();
    {
        engine timed(small_setup(2));
        timed.prepare();
        timed.limits().soft.store(from_milliseconds(15), std::memory_order_relaxed);
        timed.limits().hard.store(from_milliseconds(30), std::memory_order_relaxed);
        recording_callback timed_reports;
        calc_outcome const t = calculate(timed, quick, timed_reports);
        EXPECT_TRUE(t.found);
        EXPECT_TRUE(is_valid_move(quick.fen.p, t.best, quick.fen.side));
    }
    depth_reports.release();
    searcher.join();
    std::string const text = err.text();
    EXPECT_NE(text.find("due to time limit"), std::string::npos) << text;
    ASSERT_TRUE(together.found);
    EXPECT_EQ(together.best, alone.best);
    EXPECT_EQ(together.score, alone.score);
    EXPECT_EQ(depth_reports.depths, alone_reports.depths) << text;
    EXPECT_EQ(depth_reports.scores, alone_reports.scores);
    EXPECT_EQ(depth_reports.moves, alone_reports.moves);
    EXPECT_EQ(depth_reports.nodes, alone_reports.nodes);
    // Its pawn table saw its own probes only: the same hits and misses as
    // alone, although the other engine evaluated meanwhile. (The depth-limited
    // calculation ends last, so its statistics come last.)
    auto last_pawn_report = [](std::string const& s) {
        size_t const at = s.rfind("Pawn structure hash table stats:");
        return at == std::string::npos ? std::string() : s.substr(at, s.find("\n\n", at) - at);
    };
    EXPECT_FALSE(last_pawn_report(alone_text).empty()) << alone_text;
    EXPECT_EQ(last_pawn_report(text), last_pawn_report(alone_text));
}
