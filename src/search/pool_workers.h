// The workers of a calculation manager's pool, as many as memory and the system allow.
#pragma once

#include <memory>
#include <vector>

#include "search/processing_thread.h"

// Makes up to `wanted` workers and starts the threads of all but the first,
// which runs its jobs on the calculating thread. A worker whose
// memory cannot be had or whose thread the system refuses is left out, and
// so are workers, and then halves of the transposition table, until the
// process can still map some room for what the searches and the front ends
// allocate as they go; what was given up is said in one line on standard
// error. Empty only when not even one worker fits. Every worker's search
// context points at shared, at pawns and at table, the one that is halved.
std::vector<std::unique_ptr<processing_thread>> make_pool_workers(int wanted, mutex& pool_mutex,
                                                                  event& result_event, search_shared& shared,
                                                                  transposition_table& table,
                                                                  pawn_hash_table& pawns);
