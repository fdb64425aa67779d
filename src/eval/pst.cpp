// Piece-square templates and the full per-colour table built from them.
#include "eval/pst.h"

#include "board/types.h"
#include "eval/eval_values.h"

score pst[2][7][64];

void init_pst() {
    for (int p = 0; p < 7; ++p) {
        for (int sq = 0; sq < 64; ++sq) {
            int rank = rank_of(sq);
            int file = file_of(sq) < 4 ? file_of(sq) : 7 - file_of(sq);
            pst[white][p][sq] = eval_values.pst_template[p][(7 - rank) * 4 + file];
        }
        for (int sq = 0; sq < 64; ++sq) pst[black][p][sq] = pst[white][p][63 - sq];
    }
}
