// Build-time configuration shared by the two programs.
#pragma once

#ifndef ZANTHOR_POPCNT
#define ZANTHOR_POPCNT 0
#endif

// True in zanthor_popcnt: bits are counted with the processor's popcount
// instruction. False in zanthor: bits are counted through a byte table.
constexpr bool use_popcount_instruction = ZANTHOR_POPCNT != 0;

// The banner printed at start-up.
constexpr const char* banner_text = use_popcount_instruction ? "Zanthor" : "Zanthor revision 4529";
