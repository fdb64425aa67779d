// The engine options an xboard GUI may set with "option NAME=VALUE".
#include "xboard/xboard_options.h"

#include <charconv>
#include <cstdint>

#include "shell/settings.h"
#include "util/time_control.h"

std::string option_features() {
    return "feature option=\"Move Overhead -spin " + std::to_string(settings.move_overhead_ms) + " 0 " +
           std::to_string(largest_move_overhead_ms) + "\"";
}

bool set_option(std::string const& args) {
    size_t const equals = args.find('=');
    if (equals == std::string::npos || args.substr(0, equals) != "Move Overhead") return false;
    std::string text = args.substr(equals + 1);
    text.erase(text.find_last_not_of(" \t") + 1);
    int64_t value = -1;
    char const* const end = text.data() + text.size();
    auto const [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop != end || text.empty() || value < 0 || value > largest_move_overhead_ms)
        return false;
    settings.move_overhead_ms = int32_t(value);
    return true;
}
