// Zobrist key tables, drawn once from the fixed random state, and position hashing.
#include "board/zobrist.h"

#include "board/bitboard.h"
#include "util/random.h"

namespace zobrist {
uint64_t pawns[2][64];
uint64_t knights[2][64];
uint64_t bishops[2][64];
uint64_t rooks[2][64];
uint64_t queens[2][64];
uint64_t kings[2][64];
uint64_t castle[2][5];
uint64_t enpassant[64];
uint64_t pawn_structure[2][64];

namespace {
uint64_t no_piece[2][64];  // stays zero
}  // namespace

uint64_t (*const by_piece[7])[64] = {no_piece, pawns, knights, bishops, rooks, queens, kings};
}  // namespace zobrist

namespace {

bool zobrist_ready = false;

// Castle key change when colour c's right `right` is cleared, if c holds it.
inline uint64_t lost_right_key(position const& p, int c, int right) {
    int old = p.castle[c];
    return (old & right) ? zobrist::castle[c][old] ^ zobrist::castle[c][old & ~right] : 0;
}

// Castle key change when the rook corner square sq of colour c is left or captured.
inline uint64_t rook_corner_key(position const& p, int c, int sq) {
    if (sq == castle_rook_squares[0][c]) return lost_right_key(p, c, castle_queenside);
    if (sq == castle_rook_squares[1][c]) return lost_right_key(p, c, castle_kingside);
    return 0;
}

}  // namespace

void init_zobrist() {
    if (zobrist_ready) return;
    zobrist_ready = true;
    // A source of its own at seed 0 (cursor 3840): the keys never depend on
    // the user's seed or on what else has drawn.
    random_source keys(0);
    for (int c = white; c <= black; ++c) {
        for (int sq = 0; sq < 64; ++sq) {
            zobrist::pawns[c][sq] = keys.next();
            zobrist::knights[c][sq] = keys.next();
            zobrist::bishops[c][sq] = keys.next();
            zobrist::rooks[c][sq] = keys.next();
            zobrist::queens[c][sq] = keys.next();
            zobrist::kings[c][sq] = keys.next();
        }
    }
    for (int c = white; c <= black; ++c)
        for (int v = 0; v < 5; ++v) zobrist::castle[c][v] = keys.next();
    zobrist::enpassant[0] = 0;
    for (int sq = 1; sq < 64; ++sq) {
        bool passable = (sq >= 16 && sq <= 23) || (sq >= 40 && sq <= 47);
        zobrist::enpassant[sq] = passable ? keys.next() : 0;
    }
    for (int c = white; c <= black; ++c)
        for (int sq = 0; sq < 64; ++sq) zobrist::pawn_structure[c][sq] = keys.next();
}

uint64_t get_zobrist_hash(position const& p) {
    uint64_t h = 0;
    for (int c = white; c <= black; ++c) {
        for (int t = pawn; t <= king; ++t)
            for (bitboard b = p.bitboards[c][t]; b; b &= b - 1) h ^= zobrist::piece_key(t, c, bitscan(b));
        h ^= zobrist::castle[c][p.castle[c]];
    }
    return h ^ zobrist::enpassant[p.can_en_passant];
}

uint64_t update_zobrist_hash(position const& before, color mover, uint64_t h, move const& m) {
    int c = mover;
    int e = opponent(mover);
    h ^= zobrist::enpassant[before.can_en_passant];

    if (m.flags & move_flags::enpassant) {
        h ^= zobrist::pawns[e][en_passant_victim(m.source, m.target)];
    } else if (m.captured_piece != none) {
        h ^= zobrist::piece_key(m.captured_piece, e, m.target);
        if (m.captured_piece == rook) h ^= rook_corner_key(before, e, m.target);
    }

    h ^= zobrist::piece_key(m.piece, c, m.source);

    if (m.piece == pawn) {
        if (m.flags & move_flags::pawn_double_move) h ^= zobrist::enpassant[passed_over_square(m)];
    } else if (m.piece == rook) {
        h ^= rook_corner_key(before, c, m.source);
    } else if (m.piece == king) {
        int old = before.castle[c];
        if (m.flags & move_flags::castle) {
            castling_rook_squares const r = castling_rook(m);
            h ^= zobrist::rooks[c][r.from] ^ zobrist::rooks[c][r.to];
            h ^= zobrist::castle[c][castled] ^ zobrist::castle[c][old];
        } else {
            h ^= zobrist::castle[c][old & castled] ^ zobrist::castle[c][old];
        }
    }

    int promoted = promotion_piece(m);
    return h ^ zobrist::piece_key(promoted ? promoted : m.piece, c, m.target);
}
