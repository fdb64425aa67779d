// Piece-square templates and the full per-colour table built from them.
#include "eval/pst.h"

#include "board/types.h"
#include "eval/eval_values.h"

score pst[2][7][64];

void init_pst() {
    for (int p = 0; p < 7; ++p) {
        for (int sq = 0; sq < 64; ++sq)
            pst[white][p][sq] = eval_values.pst_template[p][pst_template_index(sq)];
        for (int sq = 0; sq < 64; ++sq) pst[black][p][sq] = pst[white][p][63 - sq];
    }
}
