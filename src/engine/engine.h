// One engine: its settings, its tables, its worker pool and the running calculation's limits.
#pragma once

#include <memory>
#include <string>

#include "engine/engine_settings.h"
#include "eval/pawn_hash.h"
#include "search/calc_manager.h"
#include "search/transposition_table.h"
#include "util/random.h"

// Everything a search needs besides the position, owned in one place, so
// that two engines in one process share nothing they change. A front end
// (or self-play, bench, the book builder) makes one from the command-line
// result, writes its option values into settings(), and calls prepare()
// while no calculation runs, which brings the tables and the worker pool to
// what the settings ask for. The tables are only mapped then, so that a size
// set before the first search never pays for the default one.
class engine {
public:
    // Starts from a copy of s; maps no table and starts no worker yet.
    explicit engine(settings_record const& s);
    ~engine();
    engine(engine const&) = delete;
    engine& operator=(engine const&) = delete;

    settings_record& settings() { return settings_; }
    settings_record const& settings() const { return settings_; }
    transposition_table& table() { return table_; }
    pawn_hash_table& pawns() { return pawns_; }
    // The engine's random source, seeded with settings().random_seed when
    // the engine is made: its pools' root orders and strength draws and its
    // front end's book choices draw from it, from one thread at a time.
    random_source& random() { return random_; }

    // Maps a table of settings().memory MiB when none is in place or the
    // size asked for has changed, or when clear_table() was called, and
    // sizes the pawn table to settings().pawn_hash_table_size MiB (keeping
    // its entries when the size is unchanged). Only while no calculation
    // runs: the pool is ended first, so that no withdrawn job reads a table
    // while it changes. True when a transposition table was mapped.
    bool prepare_table();
    // prepare_table(), then makes the worker pool when there is none or the
    // thread count has changed. True when a table was mapped.
    bool prepare();
    // Has the next prepare() empty the table (it maps it anew).
    void clear_table() { clear_wanted_ = true; }

    // The worker pool; prepare() makes it when there is none.
    calc_manager& manager();
    // Whether a pool is in place (a stop need not make one).
    bool has_manager() const { return manager_ != nullptr; }
    // Prepares, then replaces the pool by a new one, whose workers start
    // without learnt move histories and killers: a search that is to depend
    // on its position alone (bench, test-position games). Only while no
    // calculation runs.
    calc_manager& restart_pool();

    // The limits of the running (or next) calculation: the front end fills
    // them before calc and may change the time limits while it runs.
    search_limits& limits() { return limits_; }

    // The opening book file the settings name.
    std::string book_path() const;

    // What a pool made from the settings is set up with: thread_count
    // workers, the depth setting (max_search_depth when not set) and the
    // quiescence depth.
    calc_config pool_config() const;
    // A further pool of `threads` workers over this engine's tables, for an
    // application that runs several calculations side by side (the book
    // builder), drawing from random, which (like the engine) must outlive it.
    std::unique_ptr<calc_manager> make_pool(int threads, random_source& random);

private:
    settings_record settings_;
    transposition_table table_;
    pawn_hash_table pawns_;
    random_source random_;
    std::unique_ptr<calc_manager> manager_;
    search_limits limits_;
    int32_t table_request_ = 0;  // MiB asked for the table in place; 0: none mapped yet
    int32_t pawn_request_ = 0;   // MiB asked for the pawn table in place; 0: none sized yet
    int32_t pool_threads_ = 0;   // workers asked for the pool in place
    bool clear_wanted_ = false;
};
