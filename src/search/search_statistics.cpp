// The statistics block that the calculation manager writes after every calculation.
#include "search/search_statistics.h"

#include <exception>
#include <iomanip>
#include <iostream>
#include <sstream>

std::locale user_locale() {
    // Built once: the environment's locale does not change while the program
    // runs, and building one touches the C library's shared conversion
    // tables, which several calculations (the book builder's) may otherwise
    // do at the same time.
    static std::locale const environment = [] {
        try {
            return std::locale("");
        } catch (std::exception const&) {
            return std::locale::classic();
        }
    }();
    return environment;
}

namespace {

// One counter line: label, the count in 11 columns and, when total is not 0,
// its share of total in percent.
void write_share_line(std::ostream& out, char const* label, uint64_t count, uint64_t total) {
    out << label << std::setw(11) << count;
    if (total != 0) out << " (" << 100.0 * double(count) / double(total) << "%)";
    out << '\n';
}

}  // namespace

std::string format_search_statistics(uint64_t full_width, uint64_t quiescence, duration elapsed,
                                     tt_statistics const& tt, uint64_t bucket_count, pawn_hash_stats pawns,
                                     std::locale const& loc) {
    std::ostringstream out;
    out.imbue(loc);
    uint64_t const total = full_width + quiescence;
    out << "\nNode stats:\n";
    out << "  Total:            " << std::setw(11) << total << '\n';
    out << "  Full-width:       " << std::setw(11) << full_width << '\n';
    out << "  Quiescence:       " << std::setw(11) << quiescence << '\n';
    if (total != 0) {
        if (elapsed != 0)
            out << "  Nodes per second: " << std::setw(11)
                << uint64_t(scale(int64_t(total), 1000000, elapsed)) << '\n';
        out << "  Time per node:    " << std::setw(8) << uint64_t(scale(elapsed, 1000, int64_t(total)))
            << " ns\n";
    }

    out << "\nTransposition table stats:\n";
    double const filled = bucket_count ? double(tt.entries) * 100.0 / double(4 * bucket_count) : 0.0;
    out << "- Number of entries: " << std::setw(11) << tt.entries << " (" << filled << "%)\n";
    uint64_t const lookups = tt.misses + tt.hits + tt.best_moves;
    write_share_line(out, "- Lookup misses:     ", tt.misses, lookups);
    write_share_line(out, "- Lookup hits:       ", tt.hits, lookups);
    write_share_line(out, "- Lookup best moves: ", tt.best_moves, lookups);
    out << "- Index collisions:  " << std::setw(11) << tt.collisions << '\n';

    out << '\n';
    write_pawn_hash_stats(out, pawns);
    return out.str();
}

void write_search_statistics(uint64_t full_width, uint64_t quiescence, duration elapsed,
                             transposition_table& table, pawn_hash_table& pawn_table) {
    tt_statistics const tt = table.read_and_reset_statistics();
    pawn_hash_stats const pawns = pawn_table.read_and_reset_statistics();
    std::string const text = format_search_statistics(full_width, quiescence, elapsed, tt,
                                                      table.bucket_count(), pawns, user_locale());
    std::cerr.write(text.data(), std::streamsize(text.size()));
    std::cerr.flush();
}
