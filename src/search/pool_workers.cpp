// The workers of a calculation manager's pool, as many as memory and the system allow.
#include "search/pool_workers.h"

#include <iostream>
#include <new>
#include <string>

#include "search/transposition_table.h"
#include "util/logger.h"
#include "util/memory_room.h"

namespace {

using worker_list = std::vector<std::unique_ptr<processing_thread>>;

// Adds workers until there are `wanted` or memory or threads run out. Each
// worker but the first starts its thread with it, so that the thread stacks
// get their share of the memory; the first runs its jobs on the calculating
// thread.
void add_workers(worker_list& workers, size_t wanted, mutex& pool_mutex, event& result_event,
                 search_shared& shared, transposition_table& table, pawn_hash_table& pawns) {
    try {
        workers.reserve(wanted);
        while (workers.size() < wanted) {
            auto w = std::make_unique<processing_thread>(pool_mutex, result_event, shared, table, pawns);
            if (!workers.empty() && !w->spawn()) break;
            workers.push_back(std::move(w));
        }
    } catch (std::bad_alloc const&) {
    }
}

// Gives up the last of several workers.
void drop_worker(worker_list& workers) {
    {
        processing_thread& last = *workers.back();
        scoped_lock lock(last.pool_mutex);
        last.state = worker_state::quit;
        last.work_event.signal();
    }
    workers.pop_back();  // joins its thread
}

// Halves the transposition table; false when it is at its smallest or absent.
bool shrink_table(transposition_table& table) {
    uint64_t const mib = table.size_mib();
    if (mib <= 4) return false;
    table.resize(int(mib));  // the largest power of two below mib: its half
    return true;
}

}  // namespace

worker_list make_pool_workers(int wanted, mutex& pool_mutex, event& result_event, search_shared& shared,
                              transposition_table& table, pawn_hash_table& pawns) {
    worker_list workers;
    uint64_t const table_before = table.size_mib();
    add_workers(workers, size_t(wanted), pool_mutex, result_event, shared, table, pawns);
    for (;;) {
        if (workers.empty()) add_workers(workers, 1, pool_mutex, result_event, shared, table, pawns);
        if (!workers.empty() && memory_room_left()) break;
        if (workers.size() > 1)
            drop_worker(workers);
        else if (!shrink_table(table))
            break;
    }
    uint64_t const table_after = table.size_mib();
    if (int(workers.size()) < wanted || table_after < table_before) {
        std::string line = "Not enough memory or threads: " + std::to_string(workers.size()) + " of " +
                           std::to_string(wanted) + " search threads";
        if (table_after < table_before)
            line += ", transposition table reduced to " + std::to_string(table_after) + " MiB";
        logger::write_line(std::cerr, line);
    }
    return workers;
}
