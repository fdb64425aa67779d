// Zobrist keys of positions and of pawn structures.
#pragma once

#include <cstdint>

#include "board/move.h"
#include "board/position.h"

namespace zobrist {
extern uint64_t pawns[2][64];
extern uint64_t knights[2][64];
extern uint64_t bishops[2][64];
extern uint64_t rooks[2][64];
extern uint64_t queens[2][64];
extern uint64_t kings[2][64];
extern uint64_t castle[2][5];
extern uint64_t enpassant[64];
extern uint64_t pawn_structure[2][64];

// The key tables indexed by piece type (row 0, no piece, is all zero).
extern uint64_t (*const by_piece[7])[64];

// Key of colour c's piece of type p on square sq.
inline uint64_t piece_key(int p, int c, int sq) { return by_piece[p][c][sq]; }
}  // namespace zobrist

// Draws the keys from the fixed random state; runs once per process.
void init_zobrist();
// Full hash of a position; the side to move is not included (users that key
// by position complement it when black is to move).
uint64_t get_zobrist_hash(position const& p);
// Hash after move m of colour `mover`, computed from the position before it.
uint64_t update_zobrist_hash(position const& before, color mover, uint64_t hash, move const& m);
