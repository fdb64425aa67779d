// The statistics block that the calculation manager writes after every calculation.
#pragma once

#include <cstdint>
#include <locale>
#include <string>

#include "eval/pawn_hash.h"
#include "search/transposition_table.h"
#include "util/clock.h"

// The environment's locale (digit grouping of the statistics), or the
// classic one when the environment names a locale that cannot be created.
std::locale user_locale();

// The node, transposition-table and pawn-hash statistics as one text block,
// numbers formatted with loc.
std::string format_search_statistics(uint64_t full_width, uint64_t quiescence, duration elapsed,
                                     tt_statistics const& tt, uint64_t bucket_count, pawn_hash_stats pawns,
                                     std::locale const& loc);

// Reads (and so resets) the counters of the calculation's tables and writes
// the block to standard error in one operation.
void write_search_statistics(uint64_t full_width, uint64_t quiescence, duration elapsed,
                             transposition_table& table, pawn_hash_table& pawn_table);
