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
#include "util/random.h"

namespace {

struct test_position {
    position p;
    color side;
};

// Reads the test positions from the working directory, or else from the
// source tree this file belongs to.
std::vector<test_position> const& test_positions() {
    static std::vector<test_position> positions = [] {
        init_global_tables(0);
        init_pawn_hash(100);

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
    read_and_reset_pawn_hash_stats();
    size_t i = 0;
    for (auto _ : state) {
        test_position const& t = positions[i];
        benchmark::DoNotOptimize(evaluate(t.p, t.side));
        if (++i == positions.size()) i = 0;
    }
    pawn_hash_stats stats = read_and_reset_pawn_hash_stats();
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
    size_t i = 0;
    for (auto _ : state) {
        test_position const& t = positions[i];
        invalidate_pawn_entry(t.p.pawn_hash);
        benchmark::DoNotOptimize(evaluate(t.p, t.side));
        if (++i == positions.size()) i = 0;
    }
    read_and_reset_pawn_hash_stats();
}
BENCHMARK(evaluate_positions_uncached);

}  // namespace
