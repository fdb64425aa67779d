// The square alphabet: how moves and move sequences are written as book keys.
#include <cassert>

#include "book/opening_book.h"

char encode_square(int sq) {
    assert(sq >= 0 && sq < 64);
    return square_alphabet[sq & 63];
}

int decode_square(char c) {
    if (c >= 'a' && c <= 'z') return c - 'a';
    if (c >= 'A' && c <= 'Z') return c - 'A' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == ',') return 62;
    return 63;
}

std::string encode_move(move const& m) {
    return std::string{encode_square(m.source), encode_square(m.target)};
}

std::string encode_moves(std::vector<move> const& moves) {
    std::string key;
    key.reserve(moves.size() * 2);
    for (move const& m : moves) key += encode_move(m);
    return key;
}
