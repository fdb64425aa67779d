// The engine's options over xboard: the "feature option=..." lines and "option NAME=VALUE".
#pragma once

#include <string>
#include <vector>

#include "engine/engine_options.h"

// The "feature option=..." lines of the options xboard is offered, with
// their values in `values`.
std::vector<std::string> option_features(settings_record const& values);

// Reads "NAME=VALUE" (the text after "option"; a button's is "NAME" alone)
// for an option xboard is offered, its name written as declared; nullptr, with value unchanged,
// for any other name or a value the option does not accept.
zanthor::option_declaration const* read_xboard_option(std::string const& args, zanthor::option_value& value);
