// Search speed: nodes per second of fixed-depth, single-thread searches of middle-game positions.
#include <benchmark/benchmark.h>

#include <string>

#include "../test/search_driver.h"
#include "board/bitboard.h"
#include "board/fen.h"
#include "eval/eval_values.h"
#include "eval/pst.h"
#include "shell/startup.h"
#include "search/transposition_table.h"
#include "util/random.h"

namespace {

char const* const middle_games[] = {
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
    "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP1BBPPP/R2QK2R w KQ -",
    "r2q1rk1/pp2ppbp/2p2np1/6B1/3PP1b1/Q1P2N2/P4PPP/3RKB1R b K -",
    "r1bqk2r/pp2bppp/2n1pn2/2pp4/3P4/2PBPN2/PP1N1PPP/R1BQK2R w KQkq -",
    "2rq1rk1/pb1nbppp/1p2pn2/2pp4/2PP4/1PN1PN2/PB2BPPP/2RQ1RK1 w - -",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - -",
};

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
        for (char const* fen : middle_games) {
            position p;
            color side;
            parse_fen(fen, p, side);
            state.PauseTiming();
            clear_transposition_table();
            state.ResumeTiming();
            full_width_nodes = 0;
            quiescence_nodes = 0;
            search_context ctx;
            seen_positions seen;
            seen.reset(get_zobrist_hash(p));
            root_search_result r = search_root(p, side, depth, ctx, seen);
            benchmark::DoNotOptimize(r.score);
            nodes += full_width_nodes.load() + quiescence_nodes.load();
        }
    }
    state.counters["nodes"] = benchmark::Counter(double(nodes), benchmark::Counter::kAvgIterations);
    state.counters["nps"] = benchmark::Counter(double(nodes), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(bm_search)->Arg(7)->Arg(8)->Unit(benchmark::kMillisecond);
