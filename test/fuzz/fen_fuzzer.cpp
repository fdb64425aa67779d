// libFuzzer entry point for the FEN reader: any bytes must be rejected or read soundly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "board/bitboard.h"
#include "board/fen.h"
#include "board/zobrist.h"
#include "eval/eval_values.h"
#include "eval/pst.h"
#include "shell/startup.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    init_global_tables();
    return 0;
}

// Reads the input as FEN; an accepted position is written back and must
// read again to the same position.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    position p;
    color side;
    std::string error;
    if (!parse_fen(text, p, side, &error)) {
        if (error.empty()) std::abort();
        return 0;
    }
    std::string written = position_to_fen(p, side);
    position again;
    color side_again;
    if (!parse_fen(written, again, side_again) || side_again != side ||
        get_zobrist_hash(again) != get_zobrist_hash(p) || position_to_fen(again, side_again) != written)
        std::abort();
    return 0;
}
