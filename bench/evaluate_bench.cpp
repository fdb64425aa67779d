// Benchmark of the static evaluation over the committed test positions.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

#include "board/bitboard.h"
#include "board/fen.h"
#include "board/zobrist.h"
#include "eval/eval_values.h"
#include "eval/evaluate.h"
#include "eval/pawn_hash.h"
#include "eval/pst.h"
#include "shell/startup.h"

namespace {

struct test_position {
    position p;
    color side;
};

// The benchmark's pawn table, of the engine's default size.
pawn_hash_table& bench_pawns() {
    static pawn_hash_table* pawns = [] {
        auto* t = new pawn_hash_table();
        t->resize(100);
        return t;
    }();
    return *pawns;
}

// Reads the test positions from the working directory, or else from the
// source tree this file belongs to.
std::vector<test_position> const& test_positions() {
    static std::vector<test_position> positions = [] {
        init_global_tables();

        std::string const source = __FILE__;
        std::string const tree = source.substr(0, source.rfind("/bench/"));
        std::ifstream in("test/testpositions.txt");
        if (!in) in.open(tree + "/test/testpositions.txt");
        std::vector<test_position> list;
        for (std::string line; std::getline(in, line);) {
            test_position t;
            if (parse_fen(line, t.p, t.side)) list.push_back(t);
        }
        return list;
    }();
    return positions;
}

// Evaluates the positions in turn; after the first pass every pawn structure
// comes from the pawn hash table, as it mostly does in a search.
void evaluate_positions(benchmark::State& state) {
    std::vector<test_position> const& positions = test_positions();
    if (positions.empty()) {
        state.SkipWithError("no test positions");
        return;
    }
    pawn_hash_table& pawns = bench_pawns();
    pawns.read_and_reset_statistics();
    size_t i = 0;
    for (auto _ : state) {
        test_position const& t = positions[i];
        benchmark::DoNotOptimize(evaluate(t.p, t.side, pawns));
        if (++i == positions.size()) i = 0;
    }
    pawn_hash_stats stats = pawns.read_and_reset_statistics();
    state.counters["pawn_hit_rate"] = double(stats.hits) / double(stats.hits + stats.misses);
    state.counters["positions"] = double(positions.size());
}
BENCHMARK(evaluate_positions);

// The same with every pawn hash entry invalidated first: the cost of
// computing the pawn structure each time.
void evaluate_positions_uncached(benchmark::State& state) {
    std::vector<test_position> const& positions = test_positions();
    if (positions.empty()) {
        state.SkipWithError("no test positions");
        return;
    }
    pawn_hash_table& pawns = bench_pawns();
    size_t i = 0;
    for (auto _ : state) {
        test_position const& t = positions[i];
        pawns.invalidate(t.p.pawn_hash);
        benchmark::DoNotOptimize(evaluate(t.p, t.side, pawns));
        if (++i == positions.size()) i = 0;
    }
    pawns.read_and_reset_statistics();
}
BENCHMARK(evaluate_positions_uncached);

}  // namespace
