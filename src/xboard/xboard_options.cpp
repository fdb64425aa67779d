// The options of an xboard GUI that live in the settings: "option NAME=VALUE".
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

std::vector<std::string> strength_features() {
    return {"feature option=\"Skill Level -spin " + std::to_string(settings.skill_level) + " 0 " +
                std::to_string(full_skill_level) + "\"",
            std::string("feature option=\"UCI_LimitStrength -check ") +
                (settings.limit_strength ? "1" : "0") + "\"",
            "feature option=\"UCI_Elo -spin " + std::to_string(settings.uci_elo) + " " +
                std::to_string(lowest_elo) + " " + std::to_string(full_strength_elo) + "\""};
}

bool set_strength_option(std::string const& name, std::string const& text) {
    using zanthor::uci::engine_option;
    int64_t value = 0;
    if (name == "Skill Level") {
        if (!zanthor::uci::read_engine_option_value(engine_option::skill_level, text, value)) return false;
        settings.skill_level = int32_t(value);
    } else if (name == "UCI_Elo") {
        if (!zanthor::uci::read_engine_option_value(engine_option::uci_elo, text, value)) return false;
        settings.uci_elo = int32_t(value);
    } else if (name == "UCI_LimitStrength") {
        bool const number = text == "1" || text == "0";
        if (!number && !zanthor::uci::read_engine_option_value(engine_option::limit_strength, text, value))
            return false;
        settings.limit_strength = number ? text == "1" : value != 0;
    } else {
        return false;
    }
    return true;
}
