// The bench: a fixed set of positions searched to a fixed depth, whose total node count is the engine's
// signature.
#include "shell/bench.h"

#include <cstdlib>
#include <iostream>
#include <string>

#include "board/fen.h"
#include "board/zobrist.h"
#include "engine/engine.h"
#include "search/calc_manager.h"
#include "search/search.h"
#include "search/transposition_table.h"
#include "shell/settings.h"
#include "util/clock.h"
#include "util/logger.h"
#include "util/random.h"

namespace {

// Openings, middle games, tactical shots and endings of every phase, with
// castling, en passant, checks and promotions among them. Changing the list
// changes the signature.
constexpr char const* const bench_positions[] = {
    // Openings.
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",
    "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e6",
    "rnbqkb1r/1p2pppp/p2p1n2/8/3NP3/2N5/PPP2PPP/R1BQKB1R w KQkq -",
    "rnbqkb1r/ppp2ppp/4pn2/3p2B1/2PP4/2N5/PP2PPPP/R2QKBNR b KQkq -",
    "rnbq1rk1/ppp1ppbp/3p1np1/8/2PPP3/2N2N2/PP3PPP/R1BQKB1R b KQ -",
    "rnbqk1nr/ppp2ppp/4p3/3pP3/1b1P4/2N5/PPP2PPP/R1BQKBNR b KQkq -",
    "r1bq1rk1/2ppbppp/p1n2n2/1p2p3/4P3/1B3N2/PPPP1PPP/RNBQR1K1 b - -",
    "rn1qkbnr/pp2pppp/2p5/3pPb2/3P4/8/PPP2PPP/RNBQKBNR w KQkq -",
    "rnbqkbnr/ppp2ppp/8/1B1pp3/4P3/8/PPPP1PPP/RNBQK1NR b KQkq -",
    // Middle games.
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
    "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP1BBPPP/R2QK2R w KQ -",
    "r2q1rk1/pp2ppbp/2p2np1/6B1/3PP1b1/Q1P2N2/P4PPP/3RKB1R b K -",
    "r1bqk2r/pp2bppp/2n1pn2/2pp4/3P4/2PBPN2/PP1N1PPP/R1BQK2R w KQkq -",
    "2rq1rk1/pb1nbppp/1p2pn2/2pp4/2PP4/1PN1PN2/PB2BPPP/2RQ1RK1 w - -",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - -",
    "r1b2rk1/2q1bppp/p2ppn2/1p6/3BPP2/2N2B2/PPPQ2PP/2KR3R w - -",
    "2r3k1/pp3pp1/1q2p2p/3pP3/3Pn3/P2B1Q1P/1P3PP1/2R3K1 b - -",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq -",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ -",
    // Tactics.
    "2rr3k/pp3pp1/1nnqbN1p/3pN3/2pP4/2P3Q1/PPB4P/R4RK1 w - -",
    "5k2/6pp/p1qN4/1p1p4/3P4/2PKP2Q/PP3r2/3R4 b - -",
    "3q1rk1/p4pp1/2pb3p/3p4/6Pr/1PNQ4/P1PB1PP1/4RRK1 b - -",
    "r1bqk2r/ppp1nppp/4p3/n5N1/2BPp3/P1P5/2P2PPP/R1BQK2R w KQkq -",
    "7k/2p1b1pp/8/1p2P3/1P3r2/2P3Q1/1P5P/R4qBK b - -",
    "2kr3r/pp1q1ppp/5n2/1Nb5/2Pp1B2/7Q/P4PPP/1R3RK1 w - -",
    "4r1k1/p1qr1p2/2pb1Bp1/1p5p/3P1n1R/1B3P2/PP3PK1/2Q4R w - -",
    "5rk1/2p4p/2p4r/3P4/4p1b1/1Q2NqPp/PP3P1K/R4R2 b - -",
    "2rqrn1k/pb4pp/1p2pp2/n2P4/2P3N1/P2B2Q1/1B3PPP/2R1R1K1 w - -",
    "r2r1bk1/3qp2p/3pp1p1/p2n2N1/2N3Q1/BP4P1/P4PP1/2R3K1 w - -",
    "6k1/5ppp/8/8/8/8/8/R5K1 w - -",
    // Endings.
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -",
    "8/k1b5/P4p2/1Pp2p1p/K1P2P1P/8/3B4/8 w - -",
    "2b5/1r6/2kBp1p1/p2pP1P1/2pP4/1pP3K1/1R3P2/8 b - -",
    "8/k7/3p4/p2P1p2/P2P1P2/8/8/K7 w - -",
    "8/5pk1/6p1/R7/7P/6P1/r4PK1/8 w - -",
    "1K1k4/1P6/8/8/8/8/r7/2R5 w - -",
    "8/8/4kpp1/3p4/p1pP1P2/P1P2K2/1B6/8 w - -",
    "8/3k4/3p2p1/2pPn1P1/2P1K3/8/5N2/8 w - -",
    "8/8/8/4k3/8/8/4P3/4K3 w - -",
    "8/1P6/8/8/8/8/6kp/4K3 w - -",
};

// The table size of every bench, whatever the memory setting: the count
// depends on it.
constexpr int bench_memory = 16;
constexpr uint64_t bench_seed = 1;

// The bench prints its own summary; the new-best-move lines would only hide it.
class silent_callback final : public new_best_move_callback {
public:
    void on_new_best_move(position const&, color, int, int, uint64_t, duration const&,
                          pv_node const&) override {}
};

}  // namespace

bench_result run_bench(int depth) {
    settings_record one_thread = settings;
    one_thread.thread_count = 1;
    one_thread.memory = bench_memory;
    engine bench_engine(one_thread);
    bench_result result;
    duration elapsed = 0;
    silent_callback quiet;
    for (char const* fen : bench_positions) {
        ++result.positions;
        logger::write_line(std::cerr, "Position " + std::to_string(result.positions) + ": " + fen);
        position p;
        color side = white;
        if (!parse_fen(fen, p, side)) {
            logger::write_line(std::cerr, "Bad bench position");
            continue;
        }
        seen_positions history;
        history.reset(get_zobrist_hash(p));
        bench_engine.table().clear();
        bench_engine.random().reseed(bench_seed);
        calc_manager& manager = bench_engine.restart_pool();
        search_limits limits;
        limits.depth = depth;
        move best;
        int score = 0;
        manager.calc(p, side, best, score, limits, 0, history, 0, quiet);
        calc_totals const totals = manager.totals();
        result.nodes += totals.full_width_nodes + totals.quiescence_nodes;
        elapsed += totals.time;
    }
    result.milliseconds = to_milliseconds(elapsed);
    return result;
}

int bench_mode(char const* depth_argument) {
    int depth = bench_default_depth;
    if (depth_argument) {
        char* end = nullptr;
        long const value = std::strtol(depth_argument, &end, 10);
        if (end == depth_argument || *end != '\0' || value < 1 || value > max_search_depth) {
            logger::write_line(std::cerr, "Invalid argument to bench");
            return 1;
        }
        depth = int(value);
    }
    bench_result const r = run_bench(depth);
    int64_t const ms = r.milliseconds > 0 ? r.milliseconds : 1;
    logger::write_line(std::cout, "");
    logger::write_line(std::cout, "Total time (ms) : " + std::to_string(r.milliseconds));
    logger::write_line(std::cout, "Nodes searched  : " + std::to_string(r.nodes));
    logger::write_line(std::cout, "Nodes/second    : " + std::to_string(r.nodes * 1000 / uint64_t(ms)));
    return 0;
}
