// Building the global tables that every mode reads.
#include "shell/startup.h"

#include "board/bitboard.h"
#include "board/zobrist.h"
#include "eval/eval_values.h"

void init_global_tables() {
    init_magic_tables();
    set_default_eval_values();
    update_derived_values();
    init_zobrist();
}
