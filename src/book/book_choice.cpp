// Ordering book entries, choosing the move to play and the xboard listing.
#include <algorithm>
#include <cstdio>
#include <iostream>

#include "board/notation.h"
#include "book/opening_book.h"
#include "util/random.h"

void sort_entries(std::vector<book_entry>& entries) {
    std::sort(entries.begin(), entries.end(), [](book_entry const& a, book_entry const& b) {
        if (a.folded_forecast != b.folded_forecast) return a.folded_forecast > b.folded_forecast;
        return a.forecast > b.forecast;
    });
}

int candidate_count(std::vector<book_entry> const& entries) {
    if (entries.empty()) return 0;
    constexpr int max_candidates = 3;
    constexpr int lowest_candidate = -32;
    constexpr int candidate_margin = 25;
    int best = entries.front().folded_forecast;
    int n = 1;
    for (size_t i = 1; i < entries.size(); ++i) {
        int folded = entries[i].folded_forecast;
        if (folded >= lowest_candidate && folded + candidate_margin >= best && n < max_candidates) ++n;
    }
    return n;
}

book_entry choose_entry(std::vector<book_entry> const& entries, random_source& random) {
    if (entries.empty()) return book_entry{};
    return entries[random.next() % uint64_t(candidate_count(entries))];
}

std::string format_listing(std::vector<book_entry> const& entries) {
    std::string text = "Entries from book: \n  Move       Folded      Current\n";
    for (book_entry const& e : entries) {
        char numbers[64];
        std::snprintf(numbers, sizeof numbers, "%7d @ %2d%7d @ %2d\n", e.folded_forecast, e.folded_depth,
                      e.forecast, e.searchdepth);
        text += move_to_string(e.mv);
        text += numbers;
    }
    return text;
}

void write_listing(std::vector<book_entry> const& entries) {
    std::string const text = format_listing(entries);
    std::cerr.write(text.data(), std::streamsize(text.size()));
    std::cerr.flush();
}
