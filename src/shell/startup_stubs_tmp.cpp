// Temporary weak stand-ins for start-up and mode functions not written yet.
#include <cstdint>
#include <string>

#define WEAK __attribute__((weak))

WEAK void init_magic_tables() {}
WEAK void init_pst() {}
WEAK void set_default_eval_values() {}
WEAK void update_derived_values() {}
WEAK void init_random(uint64_t) {}
WEAK void init_zobrist() {}
WEAK bool init_pawn_hash(int) { return true; }
WEAK bool init_transposition_table(int) { return true; }
WEAK bool perft(int) { return true; }
WEAK void run_self_test() {}
WEAK void auto_play() {}
WEAK void generate_test_position() {}
WEAK void run_tweak() {}
WEAK void run_uci(bool) {}
WEAK void run_xboard(std::string const&) {}
