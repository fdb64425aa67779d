// The UCI engine's options: their declarations and how their values are read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "uci/minimalistic_uci_protocol.h"

namespace zanthor::uci {

enum class engine_option {
    hash,
    threads,
    ponder,
    own_book,
    clear_hash,
    move_overhead,
    multi_pv,
    book_file,
    skill_level,
    limit_strength,
    uci_elo
};

// The most lines MultiPV may ask for.
constexpr int64_t largest_multi_pv = 256;

// The declarations in handshake order, with the defaults taken from the
// settings (so the command line still sets them).
std::vector<option_info> engine_option_declarations();

// Finds an option by name, compared without regard to case; false for an
// unknown name. Sets the option and its declared name.
bool find_engine_option(std::string const& name, engine_option& option, std::string& declared_name);

// Reads the value text of an option: a decimal integer within the range for
// a spin, "true" or "false" (any case) for a check; a button takes any text
// and reads 1, and so does a string, whose value is the text itself. False, with value unchanged, when the
// text is not readable.
bool read_engine_option_value(engine_option option, std::string const& text, int64_t& value);

}  // namespace zanthor::uci
