// Reading Polyglot opening books (.bin): position keys, moves and weights.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "board/move.h"
#include "board/position.h"

// The published random numbers the Polyglot key is built from.
constexpr int polyglot_random_count = 781;
extern uint64_t const polyglot_random[polyglot_random_count];

// Polyglot key of a position: one number per piece (64 per kind, kinds
// ordered black pawn, white pawn, black knight, ... white king), one per
// castle right still held, the en-passant file only when a pawn of the side
// to move stands beside the pawn that just made its double step, and one
// for white to move.
uint64_t polyglot_key(position const& p, color side);

// The legal move a 16-bit Polyglot move names: target file and rank in bits
// 0..5, source in bits 6..11, promotion piece (1 knight .. 4 queen) in bits
// 12..14; castling is written as the king taking its own rook (e1h1).
// False when no legal move matches.
bool decode_polyglot_move(position const& p, color side, uint16_t code, move& out);

// One book entry as stored: 16 bytes, big-endian.
struct polyglot_entry {
    uint64_t key = 0;
    uint16_t code = 0;
    uint16_t weight = 0;
    uint32_t learn = 0;
};

// A move of a position with its weight from the book.
struct weighted_move {
    move mv;
    uint32_t weight = 0;
};

// A whole Polyglot book held in memory, ordered by key.
class polyglot_book {
public:
    // Reads the file. False with a message when it cannot be read, its size
    // is not a multiple of 16 bytes or it holds no entry.
    bool load(std::string const& path, std::string& error);
    // Decodes raw book bytes; the same checks as load.
    bool load_bytes(std::string const& bytes, std::string& error);

    // The legal moves the book gives for a position, in book order; entries
    // whose move is not legal there (a key collision) and zero weights are
    // left out.
    std::vector<weighted_move> moves(position const& p, color side) const;

    std::size_t size() const { return entries_.size(); }

private:
    std::vector<polyglot_entry> entries_;
};
