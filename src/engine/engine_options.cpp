// The engine's options, each declared once: name, type, range, value, action on change and the
// forms the front ends and the command line give it.
#include "engine/engine_options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>

#include "book/opening_book.h"
#include "search/skill.h"
#include "util/thread.h"
#include "util/time_control.h"

namespace zanthor {

namespace {

// The table sizes itself from a request in MiB held in 32 bits; any such
// request maps (or falls back to a smaller table).
constexpr int64_t largest_hash_mib = std::numeric_limits<int32_t>::max();

// An option whose value is one field of the settings record: read and
// written as a number (bool and integer fields) or as the text itself.
template <class field_type>
option_declaration field_option(std::string const& name, option_type type,
                                field_type settings_record::*field) {
    option_declaration o;
    o.name = name;
    o.type = type;
    if constexpr (std::is_same_v<field_type, std::string>) {
        o.get = [field](settings_record const& s) { return option_value{0, s.*field}; };
        o.set = [field](settings_record& s, option_value const& v) { s.*field = v.text; };
    } else {
        o.get = [field](settings_record const& s) { return option_value{int64_t(s.*field), {}}; };
        o.set = [field](settings_record& s, option_value const& v) { s.*field = field_type(v.number); };
    }
    return o;
}

template <class field_type>
option_declaration spin(std::string const& name, int64_t min, int64_t max,
                        field_type settings_record::*field) {
    option_declaration o = field_option(name, option_type::spin, field);
    o.min = min;
    o.max = max;
    return o;
}

option_declaration check(std::string const& name, bool settings_record::*field) {
    option_declaration o = field_option(name, option_type::check, field);
    o.max = 1;
    return o;
}

option_declaration button(std::string const& name) {
    option_declaration o;
    o.name = name;
    o.get = [](settings_record const&) { return option_value{}; };
    return o;
}

// The declarations, in handshake order. Adding an option: a field for its
// value in settings_record, one entry here, and what the front ends do for
// its effect when that is new.
std::vector<option_declaration> declare_options() {
    std::vector<option_declaration> options;
    options.push_back(spin("Hash", 1, largest_hash_mib, &settings_record::memory)
                          .when_changed(option_effect::when_idle)
                          .on_command_line("--memory")
                          .over_xboard_command("memory"));
    options.push_back(spin("Threads", 1, max_worker_threads, &settings_record::thread_count)
                          .when_changed(option_effect::when_idle)
                          .on_command_line("--threads")
                          .over_xboard_command("cores"));
    options.push_back(check("Ponder", &settings_record::ponder).on_command_line("--ponder", 1));
    options.push_back(check("OwnBook", &settings_record::use_book)
                          .when_changed(option_effect::opens_book)
                          .on_command_line("--nobook", 0));
    options.push_back(button("Clear Hash").when_changed(option_effect::clears_table));
    options.push_back(spin("Move Overhead", 0, largest_move_overhead_ms, &settings_record::move_overhead_ms)
                          .as_xboard_feature());
    options.push_back(spin("MultiPV", 1, largest_multi_pv, &settings_record::multi_pv)
                          .when_changed(option_effect::next_search)
                          .as_xboard_feature());
    option_declaration book_file = field_option("BookFile", option_type::string, &settings_record::book_file);
    // An empty name stands for the book next to the program: that path is shown.
    book_file.get = [](settings_record const& s) {
        return option_value{0, book_path(s.book_file, s.program_directory)};
    };
    options.push_back(book_file.when_changed(option_effect::reopens_book)
                          .on_command_line("--book")
                          .as_xboard_feature()
                          .as_file());
    // Playing strength: UCI_LimitStrength with UCI_Elo, or the Skill Level
    // (search/skill.h). The command line's --elo N sets the first two
    // together (shell/main.cpp).
    options.push_back(spin("Skill Level", 0, full_skill_level, &settings_record::skill_level)
                          .when_changed(option_effect::next_search)
                          .as_xboard_feature());
    options.push_back(check("UCI_LimitStrength", &settings_record::limit_strength)
                          .when_changed(option_effect::next_search)
                          .as_xboard_feature());
    options.push_back(spin("UCI_Elo", lowest_elo, full_strength_elo, &settings_record::uci_elo)
                          .when_changed(option_effect::next_search)
                          .as_xboard_feature());
    // A spin shows its value held in its range.
    for (option_declaration& o : options) {
        if (o.type != option_type::spin) continue;
        o.get = [get = o.get, min = o.min, max = o.max](settings_record const& s) {
            option_value v = get(s);
            v.number = std::clamp(v.number, min, max);
            return v;
        };
    }
    return options;
}

bool equal_ignoring_case(std::string const& a, std::string const& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

template <class predicate>
option_declaration const* find_if_option(predicate matches) {
    for (option_declaration const& o : engine_options())
        if (matches(o)) return &o;
    return nullptr;
}

}  // namespace

option_declaration& option_declaration::when_changed(option_effect e) {
    effect = e;
    return *this;
}

option_declaration& option_declaration::on_command_line(std::string const& form, int64_t flag_value) {
    command_line = form;
    command_line_value = flag_value;
    return *this;
}

option_declaration& option_declaration::over_xboard_command(std::string const& word) {
    xboard_command = word;
    return *this;
}

option_declaration& option_declaration::as_xboard_feature() {
    xboard_feature = true;
    return *this;
}

option_declaration& option_declaration::as_file() {
    names_file = true;
    return *this;
}

std::vector<option_declaration> const& engine_options() {
    static std::vector<option_declaration> const options = declare_options();
    return options;
}

option_declaration const* find_option(std::string const& name, name_match match) {
    return find_if_option([&](option_declaration const& o) {
        return match == name_match::exact ? o.name == name : equal_ignoring_case(o.name, name);
    });
}

option_declaration const* find_xboard_command_option(std::string const& word) {
    if (word.empty()) return nullptr;
    return find_if_option([&](option_declaration const& o) { return o.xboard_command == word; });
}

option_declaration const* find_command_line_option(std::string const& form) {
    if (form.empty()) return nullptr;
    return find_if_option([&](option_declaration const& o) { return o.command_line == form; });
}

bool read_option_value(option_declaration const& option, std::string const& text, option_value& value) {
    switch (option.type) {
        case option_type::spin: {
            int64_t number = 0;
            char const* const end = text.data() + text.size();
            auto const [stop, error] = std::from_chars(text.data(), end, number);
            if (text.empty() || error != std::errc() || stop != end || number < option.min ||
                number > option.max)
                return false;
            value = option_value{number, {}};
            return true;
        }
        case option_type::check:
            if (!equal_ignoring_case(text, "true") && !equal_ignoring_case(text, "false")) return false;
            value = option_value{equal_ignoring_case(text, "true") ? 1 : 0, {}};
            return true;
        case option_type::combo:
            for (std::string const& choice : option.choices) {
                if (!equal_ignoring_case(text, choice)) continue;
                value = option_value{0, choice};
                return true;
            }
            return false;
        case option_type::button:
            value = option_value{};
            return true;
        case option_type::string:
            value = option_value{0, text};
            return true;
    }
    return false;
}

}  // namespace zanthor
