// Piece-square templates and the full per-colour table built from them.
#include "eval/pst.h"

#include "board/types.h"

score pst[2][7][64];

namespace {

// One template per piece type: files a..d of every rank as (mg, eg), written
// as seen on a board diagram, rank 8 in the first row and rank 1 in the last.
// Files e..h mirror files d..a.
using piece_template = score[32];

constexpr piece_template pawn_template = {
    {-5, 0},  {-5, 0}, {-5, 0}, {-5, 0},  //
    {-10, 0}, {-5, 0}, {-2, 0}, {0, 0},   //
    {-10, 0}, {-5, 0}, {-2, 0}, {0, 0},   //
    {-10, 0}, {-3, 0}, {3, 0},  {5, 0},   //
    {-10, 0}, {0, 0},  {5, 0},  {10, 0},  //
    {-13, 0}, {-2, 0}, {0, 0},  {0, 0},   //
    {-15, 0}, {-5, 0}, {-5, 0}, {-5, 0},  //
    {0, 0},   {0, 0},  {0, 0},  {0, 0},   //
};

constexpr piece_template knight_template = {
    {-55, -40}, {-20, -35}, {-15, -27}, {-10, -20},  //
    {-40, -34}, {-10, -27}, {0, -15},   {5, -5},     //
    {-5, -27},  {5, -15},   {15, -2},   {20, 2},     //
    {-5, -20},  {5, -5},    {15, 2},    {20, 5},     //
    {-10, -20}, {0, -5},    {10, 2},    {15, 5},     //
    {-20, -27}, {-10, -15}, {0, -2},    {5, 2},      //
    {-40, -34}, {-25, -27}, {-15, -15}, {-10, -5},   //
    {-50, -40}, {-43, -34}, {-36, -27}, {-30, -20},  //
};

constexpr piece_template bishop_template = {
    {-7, -25},  {-7, -15},  {-5, -12},  {-3, -10},  //
    {-7, -15},  {0, -10},   {-2, -7},   {0, -5},    //
    {-5, -12},  {-2, -7},   {3, -5},    {2, -2},    //
    {-3, -10},  {0, -5},    {2, -4},    {7, 2},     //
    {-3, -10},  {0, -5},    {2, -4},    {7, 2},     //
    {-5, -12},  {-2, -7},   {3, -5},    {2, -2},    //
    {-7, -15},  {0, -10},   {-2, -7},   {0, -5},    //
    {-15, -25}, {-15, -15}, {-13, -12}, {-8, -10},  //
};

constexpr piece_template rook_template = {
    {-4, 0}, {-2, 0}, {0, 0}, {2, 0},  //
    {-3, 0}, {-1, 0}, {1, 0}, {3, 0},  //
    {-4, 0}, {-2, 0}, {0, 0}, {2, 0},  //
    {-4, 0}, {-2, 0}, {0, 0}, {2, 0},  //
    {-4, 0}, {-2, 0}, {0, 0}, {2, 0},  //
    {-4, 0}, {-2, 0}, {0, 0}, {2, 0},  //
    {-4, 0}, {-2, 0}, {0, 0}, {2, 0},  //
    {-3, 0}, {-1, 0}, {1, 0}, {3, 0},  //
};

constexpr piece_template queen_template = {
    {-1, -30}, {0, -20}, {0, -10}, {0, -5},  //
    {0, -20},  {0, -10}, {0, -5},  {0, 0},   //
    {0, -10},  {0, -5},  {0, 0},   {1, 0},   //
    {0, -5},   {0, 0},   {1, 0},   {1, 5},   //
    {0, -5},   {0, 0},   {1, 0},   {1, 5},   //
    {0, -10},  {0, -5},  {0, 0},   {1, 0},   //
    {0, -20},  {0, -10}, {0, -5},  {0, 0},   //
    {-1, -30}, {0, -20}, {0, -10}, {0, -5},  //
};

constexpr piece_template king_template = {
    {-20, -55}, {-15, -35}, {-30, -15}, {-40, -5},  //
    {-15, -35}, {-5, -15},  {-20, 0},   {-35, 10},  //
    {-5, -15},  {0, 0},     {-15, 10},  {-30, 30},  //
    {0, -5},    {15, 10},   {-5, 30},   {-20, 50},  //
    {15, -5},   {20, 10},   {0, 30},    {-15, 50},  //
    {20, -15},  {25, 0},    {15, 10},   {-5, 30},   //
    {40, -35},  {45, -15},  {25, 0},    {15, 10},   //
    {45, -55},  {50, -35},  {40, -15},  {20, -5},   //
};

// Templates indexed by piece type; row 0 (no piece) has none.
constexpr const piece_template* templates[7] = {nullptr,          &pawn_template, &knight_template,
                                                &bishop_template, &rook_template, &queen_template,
                                                &king_template};

}  // namespace

void init_pst() {
    for (int p = 0; p < 7; ++p) {
        for (int sq = 0; sq < 64; ++sq) {
            int rank = rank_of(sq);
            int file = file_of(sq) < 4 ? file_of(sq) : 7 - file_of(sq);
            pst[white][p][sq] = templates[p] ? (*templates[p])[(7 - rank) * 4 + file] : score();
        }
        for (int sq = 0; sq < 64; ++sq) pst[black][p][sq] = pst[white][p][63 - sq];
    }
}
