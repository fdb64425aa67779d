// The Move Overhead option of an xboard GUI: "option Move Overhead=N".
#include "xboard/xboard_options.h"

#include <cstdint>

#include "shell/settings.h"
#include "uci/engine_options.h"
#include "util/time_control.h"

namespace {
char const move_overhead_name[] = "Move Overhead";
}

std::string move_overhead_feature() {
    return std::string("feature option=\"") + move_overhead_name + " -spin " +
           std::to_string(settings.move_overhead_ms) + " 0 " + std::to_string(largest_move_overhead_ms) +
           "\"";
}

bool names_move_overhead(std::string const& args) {
    std::string name = args.substr(0, args.find('='));
    name.erase(name.find_last_not_of(" \t") + 1);
    return name == move_overhead_name;
}

bool set_move_overhead(std::string const& args) {
    size_t const equals = args.find('=');
    if (equals == std::string::npos || !names_move_overhead(args)) return false;
    std::string text = args.substr(equals + 1);
    text.erase(text.find_last_not_of(" \t") + 1);
    int64_t value = 0;
    if (!zanthor::uci::read_engine_option_value(zanthor::uci::engine_option::move_overhead, text, value))
        return false;
    settings.move_overhead_ms = int32_t(value);
    return true;
}
