// The engine's options over xboard: the "feature option=..." lines and "option NAME=VALUE".
#include "xboard/xboard_options.h"

using namespace zanthor;

namespace {

// The text without the blanks and tabs at its end.
std::string without_trailing_blanks(std::string const& text) {
    size_t const end = text.find_last_not_of(" \t");
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

// The control of one option after its name: "-spin VALUE MIN MAX", "-check
// VALUE", "-file TEXT", "-string TEXT", "-combo A /// B" (the value first)
// or "-button".
std::string control_text(option_declaration const& o, settings_record const& values) {
    option_value const v = o.get(values);
    switch (o.type) {
        case option_type::spin:
            return "-spin " + std::to_string(v.number) + " " + std::to_string(o.min) + " " +
                   std::to_string(o.max);
        case option_type::check:
            return "-check " + std::to_string(v.number);
        case option_type::string:
            return (o.names_file ? "-file " : "-string ") + v.text;
        case option_type::combo: {
            std::string text = "-combo";
            for (size_t i = 0; i < o.choices.size(); ++i)
                text += (i ? " /// " : " ") + std::string(o.choices[i] == v.text ? "*" : "") + o.choices[i];
            return text;
        }
        case option_type::button:
            return "-button";
    }
    return "";
}

}  // namespace

std::vector<std::string> option_features(settings_record const& values) {
    std::vector<std::string> lines;
    for (option_declaration const& o : engine_options())
        if (o.xboard_feature)
            lines.push_back("feature option=\"" + o.name + " " + control_text(o, values) + "\"");
    return lines;
}

option_declaration const* read_xboard_option(std::string const& args, option_value& value) {
    size_t const equals = args.find('=');
    option_declaration const* o =
        find_option(without_trailing_blanks(args.substr(0, equals)), name_match::exact);
    if (!o || !o->xboard_feature) return nullptr;
    // A button comes without a value ("option NAME"), anything else with one.
    if ((equals == std::string::npos) != (o->type == option_type::button)) return nullptr;
    if (equals == std::string::npos) return read_option_value(*o, "", value) ? o : nullptr;
    std::string text = without_trailing_blanks(args.substr(equals + 1));
    // An xboard GUI sends a check's value as 1 or 0.
    if (o->type == option_type::check && (text == "1" || text == "0")) text = text == "1" ? "true" : "false";
    if (!read_option_value(*o, text, value)) return nullptr;
    return o;
}
