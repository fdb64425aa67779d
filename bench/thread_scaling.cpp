// Thread scaling of the calculation manager: time to a fixed depth with 1, 2, 4 and 8 threads, and where it
// goes.
//
// Built and run by bench/thread_scaling.sh. Every search starts from an
// empty transposition table and the same random root order. The first table
// searches without a time limit up to a fixed depth, so each thread count
// does the same work as far as the algorithm is concerned; the second gives
// every position a fixed time and shows the depth reached and the work that
// the abort at the time limit throws away.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_positions.h"
#include "eval/pawn_hash.h"
#include "search/calc_manager.h"
#include "search/transposition_table.h"
#include "shell/startup.h"
#include "util/random.h"

namespace {

transposition_table table;
pawn_hash_table pawns;
random_source random;

// Remembers the deepest iteration reported.
struct depth_callback : new_best_move_callback {
    int deepest = 0;
    void on_new_best_move(position const&, color, int depth, int, uint64_t, duration const&,
                          pv_node const&) override {
        if (depth > deepest) deepest = depth;
    }
};

// The figures of one thread count over all positions.
struct run_figures {
    int threads = 0;
    calc_totals totals;
    int depth_sum = 0;  // deepest iteration reached, summed over the positions
};

// Searches every position with the given limit (duration_max: to the depth).
run_figures search_all(int threads, int depth, duration limit) {
    calc_config config;
    config.threads = threads;
    config.depth = depth;
    calc_manager manager(config, table, pawns, random);
    run_figures figures;
    figures.threads = threads;
    for (char const* fen : middle_games) {
        bench_position const b = load_bench_position(fen);
        table.clear();
        random.reseed(1);
        move best;
        int score = 0;
        depth_callback callback;
        manager.calc(b.pos, b.side, best, score, search_limits(limit), 1, b.seen, 0, callback);
        figures.depth_sum += callback.deepest;
    }
    figures.totals = manager.totals();
    return figures;
}

double percent(double part, double whole) { return whole > 0 ? 100.0 * part / whole : 0.0; }

// Prints the fixed-depth table: speed and where the workers' time went.
void print_depth_table(std::vector<run_figures> const& runs, int depth) {
    std::printf("%d positions to depth %d, 128 MiB table cleared before every search\n\n", middle_game_count,
                depth);
    std::printf(
        "threads  time ms  speedup      nodes  nodes/s  first alone   jobs  helping   idle  researched\n");
    double const base = double(runs.front().totals.time);
    for (run_figures const& r : runs) {
        calc_totals const& t = r.totals;
        calc_profile const& f = t.profile;
        uint64_t const nodes = t.full_width_nodes + t.quiescence_nodes;
        double const capacity = double(t.time) * r.threads;  // worker-microseconds available
        double const jobs = percent(double(f.busy_time - f.helper_time), capacity);
        double const helping = percent(double(f.helper_time), capacity);
        std::printf("%7d %8lld %8.2f %10llu %8.0f %11.1f%% %5.1f%% %7.1f%% %5.1f%% %6llu/%llu\n", r.threads,
                    (long long)(t.time / 1000), base / double(t.time), (unsigned long long)nodes,
                    t.time ? double(nodes) * 1e6 / double(t.time) : 0.0,
                    percent(double(f.first_move_time), double(t.time)), jobs, helping, 100.0 - jobs - helping,
                    (unsigned long long)f.researches, (unsigned long long)f.jobs);
    }
    std::printf(
        "\nfirst alone: share of the time spent on the iterations' first moves\n"
        "jobs: share of the workers' time spent searching root moves (hand-out to collection)\n"
        "helping: share of the workers' time spent in the helpers' own deepening\n"
        "idle: the rest of the workers' time\n"
        "researched: jobs searched a second time after their first window failed, of all jobs\n");
}

// Prints the time-limited table: depth reached and the work lost to aborts.
void print_limit_table(std::vector<run_figures> const& runs, int limit_ms) {
    std::printf("\n%d positions, %d ms each, up to depth 40\n\n", middle_game_count, limit_ms);
    std::printf("threads  mean depth  time used      nodes  jobs used  dropped  dropped time\n");
    for (run_figures const& r : runs) {
        calc_totals const& t = r.totals;
        calc_profile const& f = t.profile;
        double const budget = double(middle_game_count) * limit_ms * 1000.0;
        std::printf("%7d %11.2f %9.1f%% %10llu %10llu %8llu %12.1f%%\n", r.threads,
                    double(r.depth_sum) / middle_game_count, percent(double(t.time), budget),
                    (unsigned long long)(t.full_width_nodes + t.quiescence_nodes), (unsigned long long)f.jobs,
                    (unsigned long long)f.dropped_jobs, percent(double(f.dropped_time), double(f.busy_time)));
    }
    std::printf(
        "\ntime used: share of the time limits spent searching (no iteration starts after half the limit)\n"
        "dropped time: share of the busy worker time spent on jobs whose results the abort threw away\n");
}

}  // namespace

int main(int argc, char** argv) {
    int const depth = argc > 1 ? std::atoi(argv[1]) : 10;
    int const limit_ms = argc > 2 ? std::atoi(argv[2]) : 500;
    std::vector<int> counts;
    for (int i = 3; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
    if (counts.empty()) counts = {1, 2, 4, 8};

    init_global_tables();
    table.resize(256);
    pawns.resize(16);

    // The manager's diagnostics would drown the table.
    std::ostringstream discarded;
    std::streambuf* const err = std::cerr.rdbuf(discarded.rdbuf());
    search_all(1, depth > 3 ? depth - 2 : depth, duration_max);  // warms the pawn hash table and the caches

    std::vector<run_figures> runs;
    for (int n : counts) {
        runs.push_back(search_all(n, depth, duration_max));
        discarded.str("");
    }
    std::vector<run_figures> limited;
    for (int n : limit_ms > 0 ? counts : std::vector<int>{}) {
        limited.push_back(search_all(n, 40, from_milliseconds(limit_ms)));
        discarded.str("");
    }
    std::cerr.rdbuf(err);

    print_depth_table(runs, depth);
    if (!limited.empty()) print_limit_table(limited, limit_ms);
    return 0;
}
