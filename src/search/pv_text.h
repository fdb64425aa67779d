// Principal variations as text, shared by the UCI and xboard front ends.
#pragma once

#include <string>

#include "search/pv_node.h"

// The moves of a variation from its first node up to the first empty move,
// each followed by one blank: coordinate form ("e2e4 ") when uci is true,
// otherwise the fixed-width long form (" e2-e4   ").
std::string pv_to_string(pv_node const& variation, bool uci);
