// Writing moves in long and coordinate form.
#include "board/notation.h"

namespace {

char const piece_letters[] = " PNBRQK";

}  // namespace

std::string move_to_string(move const& m) {
    if (m.flags & move_flags::castle) return file_of(m.target) == 6 ? "   O-O  " : " O-O-O  ";
    std::string s(8, ' ');
    s[0] = m.piece == pawn ? ' ' : piece_letters[m.piece & 7];
    s[1] = char('a' + file_of(m.source));
    s[2] = char('1' + rank_of(m.source));
    s[3] = is_capture(m) ? 'x' : '-';
    s[4] = char('a' + file_of(m.target));
    s[5] = char('1' + rank_of(m.target));
    if (int const promo = promotion_piece(m)) {
        s[6] = '=';
        s[7] = piece_letters[promo];
    }
    return s;
}

std::string move_to_coordinates(move const& m) {
    std::string s;
    s += char('a' + file_of(m.source));
    s += char('1' + rank_of(m.source));
    s += char('a' + file_of(m.target));
    s += char('1' + rank_of(m.target));
    // Only knight..queen are letters; other flag bits (never generated) add nothing.
    int const promo = promotion_piece(m);
    if (promo >= knight && promo <= queen) s += "  nbrq"[promo];
    return s;
}
