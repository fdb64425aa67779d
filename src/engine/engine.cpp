// One engine: its settings, its tables, its worker pool and the running calculation's limits.
#include "engine/engine.h"

#include <algorithm>

#include "book/opening_book.h"

engine::engine(settings_record const& s) : settings_(s), random_(uint64_t(s.random_seed)) {}

// The pool ends (joining its workers) before the tables it searches.
engine::~engine() { manager_.reset(); }

bool engine::prepare_table() {
    if (pawn_request_ == 0 || pawn_request_ != settings_.pawn_hash_table_size) {
        manager_.reset();
        pawns_.resize(settings_.pawn_hash_table_size);
        pawn_request_ = settings_.pawn_hash_table_size;
    }
    if (table_request_ != 0 && table_request_ == settings_.memory && !clear_wanted_) return false;
    manager_.reset();
    table_.resize(settings_.memory);
    table_request_ = settings_.memory;
    clear_wanted_ = false;
    return true;
}

bool engine::prepare() {
    bool const mapped = prepare_table();
    if (!manager_ || pool_threads_ != settings_.thread_count) {
        manager_.reset();
        pool_threads_ = settings_.thread_count;
        manager_ = std::make_unique<calc_manager>(pool_config(), table_, pawns_, random_);
    }
    return mapped;
}

calc_manager& engine::manager() {
    if (!manager_) prepare();
    return *manager_;
}

calc_manager& engine::restart_pool() {
    prepare();
    manager_.reset();
    manager_ = std::make_unique<calc_manager>(pool_config(), table_, pawns_, random_);
    return *manager_;
}

std::string engine::book_path() const {
    return ::book_path(settings_.book_file, settings_.program_directory);
}

calc_config engine::pool_config() const {
    calc_config config;
    config.threads = std::max(1, int(settings_.thread_count));
    config.depth = settings_.depth > 0 ? settings_.depth : max_search_depth;
    config.quiescence_depth = settings_.quiescence_depth;
    return config;
}

std::unique_ptr<calc_manager> engine::make_pool(int threads, random_source& random) {
    calc_config config = pool_config();
    config.threads = std::max(1, threads);
    return std::make_unique<calc_manager>(config, table_, pawns_, random);
}
