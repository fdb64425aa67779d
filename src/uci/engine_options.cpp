// The UCI engine's options: their declarations and how their values are read.
#include "uci/engine_options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>

#include "book/opening_book.h"
#include "shell/settings.h"
#include "util/time_control.h"

namespace zanthor::uci {

namespace {

// The table sizes itself from a request in MiB held in 32 bits; any such
// request maps (or falls back to a smaller table).
constexpr int64_t largest_hash_mib = std::numeric_limits<int32_t>::max();
constexpr int64_t largest_thread_count = 1024;

struct option_rule {
    engine_option option;
    char const* name;
    option_info::kind type;
    int64_t min;
    int64_t max;
};

option_rule const rules[] = {
    {engine_option::hash, "Hash", option_info::spin, 1, largest_hash_mib},
    {engine_option::threads, "Threads", option_info::spin, 1, largest_thread_count},
    {engine_option::ponder, "Ponder", option_info::check, 0, 1},
    {engine_option::own_book, "OwnBook", option_info::check, 0, 1},
    {engine_option::clear_hash, "Clear Hash", option_info::button, 0, 0},
    {engine_option::move_overhead, "Move Overhead", option_info::spin, 0, largest_move_overhead_ms},
    {engine_option::multi_pv, "MultiPV", option_info::spin, 1, largest_multi_pv},
    {engine_option::book_file, "BookFile", option_info::string, 0, 0},
    {engine_option::skill_level, "Skill Level", option_info::spin, 0, full_skill_level},
    {engine_option::limit_strength, "UCI_LimitStrength", option_info::check, 0, 1},
    {engine_option::uci_elo, "UCI_Elo", option_info::spin, lowest_elo, full_strength_elo},
};

int64_t default_value(engine_option option) {
    switch (option) {
        case engine_option::hash:
            return settings.memory;
        case engine_option::threads:
            return std::min<int64_t>(settings.thread_count, largest_thread_count);
        case engine_option::ponder:
            return settings.ponder;
        case engine_option::own_book:
            return settings.use_book;
        case engine_option::clear_hash:
            return 0;
        case engine_option::move_overhead:
            return settings.move_overhead_ms;
        case engine_option::multi_pv:
            return 1;
        case engine_option::book_file:
            return 0;
        case engine_option::skill_level:
            return settings.skill_level;
        case engine_option::limit_strength:
            return settings.limit_strength;
        case engine_option::uci_elo:
            return settings.uci_elo;
    }
    return 0;
}

bool equal_ignoring_case(std::string const& a, std::string const& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

option_rule const& rule_of(engine_option option) {
    return *std::find_if(std::begin(rules), std::end(rules),
                         [&](option_rule const& r) { return r.option == option; });
}

}  // namespace

std::vector<option_info> engine_option_declarations() {
    std::vector<option_info> declarations;
    for (option_rule const& r : rules) {
        option_info info;
        info.name = r.name;
        info.type = r.type;
        info.default_value = default_value(r.option);
        info.min = r.min;
        info.max = r.max;
        if (r.option == engine_option::book_file) info.default_text = book_path();
        declarations.push_back(info);
    }
    return declarations;
}

bool find_engine_option(std::string const& name, engine_option& option, std::string& declared_name) {
    for (option_rule const& r : rules) {
        if (!equal_ignoring_case(name, r.name)) continue;
        option = r.option;
        declared_name = r.name;
        return true;
    }
    return false;
}

bool read_engine_option_value(engine_option option, std::string const& text, int64_t& value) {
    option_rule const& r = rule_of(option);
    switch (r.type) {
        case option_info::spin: {
            int64_t number = 0;
            char const* const end = text.data() + text.size();
            auto const [stop, error] = std::from_chars(text.data(), end, number);
            if (text.empty() || error != std::errc() || stop != end || number < r.min || number > r.max)
                return false;
            value = number;
            return true;
        }
        case option_info::check:
            if (equal_ignoring_case(text, "true")) {
                value = 1;
            } else if (equal_ignoring_case(text, "false")) {
                value = 0;
            } else {
                return false;
            }
            return true;
        case option_info::button:
        case option_info::string:
            value = 1;
            return true;
    }
    return false;
}

}  // namespace zanthor::uci
