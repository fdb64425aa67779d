// The engine's options, each declared once: name, type, range, value, action on change and the
// forms the front ends and the command line give it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/engine_settings.h"

namespace zanthor {

enum class option_type { check, spin, combo, button, string };

// What a change asks of the front end besides the option's own action,
// which only writes the settings.
enum class option_effect {
    none,          // read where it is needed: the next move's clock rules
    next_search,   // the next search reads it; a running analysis starts again to show it
    when_idle,     // the table or the worker pool: put in force when no search runs
    clears_table,  // the table is emptied when no search runs
    opens_book,    // the book is opened when it is in use and not open yet
    reopens_book,  // the book is opened anew when it is in use
};

// An option's value: the number of a check (1 true, 0 false) or of a spin;
// the text of a string or of a combo. A button has none.
struct option_value {
    int64_t number = 0;
    std::string text;
};

// One option. The table below is the only place an option is declared; the
// UCI handshake and "setoption", the xboard features, "option", "memory" and
// "cores", and the command line all read it.
struct option_declaration {
    std::string name;
    option_type type = option_type::button;
    int64_t min = 0;  // spin: the range
    int64_t max = 0;
    std::vector<std::string> choices;  // combo: the values, in the order shown
    option_effect effect = option_effect::none;
    // The value in force, read from the settings (a spin's is held in its range).
    std::function<option_value(settings_record const&)> get;
    // The action: writes the value into the settings. Empty for a button.
    std::function<void(settings_record&, option_value const&)> set;
    std::string command_line;        // the command-line form ("--memory"); empty: none
    int64_t command_line_value = 0;  // check: the value its command-line flag gives
    std::string xboard_command;      // an xboard command that sets it ("memory"); empty: none
    bool xboard_feature = false;     // offered by "feature option=..." and set by "option NAME=VALUE"
    bool names_file = false;         // a string that names a file (xboard "-file")

    // Chained settings for the table's entries.
    option_declaration& when_changed(option_effect e);
    option_declaration& on_command_line(std::string const& form, int64_t flag_value = 0);
    option_declaration& over_xboard_command(std::string const& word);
    option_declaration& as_xboard_feature();
    option_declaration& as_file();
};

// The options in the order the UCI handshake declares them.
std::vector<option_declaration> const& engine_options();

// How option names compare: UCI names match without regard to case,
// xboard's as they are written.
enum class name_match { any_case, exact };

// The option of that name; nullptr when there is none.
option_declaration const* find_option(std::string const& name, name_match match);
// The option an xboard command ("memory", "cores") sets; nullptr when none.
option_declaration const* find_xboard_command_option(std::string const& word);
// The option with that command-line form; nullptr when none.
option_declaration const* find_command_line_option(std::string const& form);

// Reads the value text of an option: a decimal integer within the range for
// a spin, "true" or "false" (any case) for a check, one of the choices (any
// case, kept as declared) for a combo; a button takes any text, and a string
// is the text itself. False, with value unchanged, when the text is not
// readable.
bool read_option_value(option_declaration const& option, std::string const& text, option_value& value);

// The longest MultiPV list.
constexpr int64_t largest_multi_pv = 256;

}  // namespace zanthor
