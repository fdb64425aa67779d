// Search speed: nodes per second of fixed-depth, single-thread searches of middle-game positions.
#include <benchmark/benchmark.h>

#include <string>

#include "../test/search_driver.h"
#include "bench_positions.h"
#include "search/transposition_table.h"
#include "shell/startup.h"

namespace {

// The first six middle games: the set this benchmark's figures are
// measured on, so that they stay comparable.
constexpr int searched_positions = 6;

void init_once() {
    static bool done = [] {
        init_global_tables(0);
        init_transposition_table(65);
        return true;
    }();
    (void)done;
}

// Searches every position to the given depth from an empty table; reports
// the node total and the node rate.
void bm_search(benchmark::State& state) {
    init_once();
    int const depth = int(state.range(0));
    uint64_t nodes = 0;
    for (auto _ : state) {
        for (int i = 0; i < searched_positions; ++i) {
            bench_position const b = load_bench_position(middle_games[i]);
            state.PauseTiming();
            clear_transposition_table();
            state.ResumeTiming();
            full_width_nodes = 0;
            quiescence_nodes = 0;
            search_context ctx;
            root_search_result r = search_root(b.pos, b.side, depth, ctx, b.seen);
            benchmark::DoNotOptimize(r.score);
            nodes += full_width_nodes.load() + quiescence_nodes.load();
        }
    }
    state.counters["nodes"] = benchmark::Counter(double(nodes), benchmark::Counter::kAvgIterations);
    state.counters["nps"] = benchmark::Counter(double(nodes), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(bm_search)->Arg(7)->Arg(8)->Unit(benchmark::kMillisecond);
