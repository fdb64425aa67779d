// An engine's settings: the command-line result and the option values.
#pragma once

#include <cstdint>
#include <string>

#include "board/types.h"
#include "search/skill.h"
#include "util/clock.h"
#include "util/time_control.h"

// What an engine is set up with. The command line fills one record (the
// shell's), each engine starts from a copy of it, and its options write
// into that copy.
struct settings_record {
    int32_t thread_count;   // worker threads of the calculation manager
    int32_t memory;         // transposition table request, MiB
    int32_t max_moves = 0;  // self-play game length limit; 0 = none
    int16_t depth = -1;     // deepest iteration; -1 = not set
    // deepest quiescence search
    uint8_t quiescence_depth = max_quiescence_depth;
    duration time_limit = 3600000000LL;  // xboard clock at a new game
    // Seed of each engine's random source; -1 = seed from the clock (the
    // program entry puts the clock's seed here before any engine is made).
    int64_t random_seed = -1;
    std::string logfile;  // empty = no log
    bool ponder = false;
    bool use_book = true;
    std::string book_file;               // the opening book; empty: opening_book.db in program_directory
    std::string program_directory;       // with trailing slash, or empty
    int32_t pawn_hash_table_size = 100;  // MiB
    int32_t move_overhead_ms =
        int32_t(default_move_overhead_ms);  // held back per move for the GUI and the pipe
    int32_t multi_pv = 1;                   // root moves each search shows with their own variations
    // Playing strength (search/skill.h): UCI_LimitStrength with UCI_Elo, or
    // the Skill Level; --elo sets the first two.
    bool limit_strength = false;
    int32_t uci_elo = full_strength_elo;
    int32_t skill_level = full_skill_level;

    settings_record();  // fills the machine-derived defaults
};
