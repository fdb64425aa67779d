// libFuzzer entry point for the PGN reader: any text is read or refused with a message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "board/notation.h"
#include "book/pgn_reader.h"
#include "movegen/move_parser.h"
#include "shell/startup.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    init_global_tables();
    return 0;
}

// Every game read must replay from the starting position move by move.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    std::vector<pgn_game> games;
    std::string error;
    if (!read_pgn(in, games, error) && error.empty()) std::abort();
    for (pgn_game const& game : games) {
        position p;
        init_board(p);
        color side = white;
        for (move const& m : game.moves) {
            if (!is_valid_move(p, m, side)) std::abort();
            apply_move(p, m, side);
            side = opponent(side);
        }
    }
    return 0;
}
