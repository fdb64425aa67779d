// FEN reading with a precise message per rejection, and FEN writing.
#include "board/fen.h"

#include "board/bitboard.h"

namespace {

constexpr const char* piece_letters = " PNBRQK";  // indexed by piece type, white's letters

bool is_blank(char ch) {
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}

// Splits off up to `count` blank-separated fields; returns how many were found.
int split_fields(std::string const& text, std::string* fields, int count) {
    size_t i = 0;
    int found = 0;
    while (found < count) {
        while (i < text.size() && is_blank(text[i])) ++i;
        if (i == text.size()) break;
        size_t start = i;
        while (i < text.size() && !is_blank(text[i])) ++i;
        fields[found++] = text.substr(start, i - start);
    }
    return found;
}

// Stores the message when the caller asked for one; returns false.
bool fail(std::string* error, const char* message) {
    if (error) *error = message;
    return false;
}

// Piece type of a FEN letter (either case), none for other characters.
pieces piece_of_letter(char ch) {
    char upper = (ch >= 'a' && ch <= 'z') ? char(ch - 'a' + 'A') : ch;
    for (int t = pawn; t <= king; ++t)
        if (piece_letters[t] == upper) return pieces(t);
    return none;
}

const char* parse_castling(std::string const& field, position& out) {
    out.castle[white] = out.castle[black] = 0;
    if (field == "-") return nullptr;
    for (char ch : field) {
        switch (ch) {
            case 'K':
                out.castle[white] |= castle_kingside;
                break;
            case 'Q':
                out.castle[white] |= castle_queenside;
                break;
            case 'k':
                out.castle[black] |= castle_kingside;
                break;
            case 'q':
                out.castle[black] |= castle_queenside;
                break;
            default:
                return "Invalid castling rights.";
        }
    }
    return nullptr;
}

const char* parse_en_passant(std::string const& field, position& out) {
    out.can_en_passant = 0;
    if (field == "-") return nullptr;
    if (field.size() != 2) return "Invalid en-passant square.";
    char file = field[0];
    if (file >= 'A' && file <= 'H') file = char(file - 'A' + 'a');
    if (file < 'a' || file > 'h' || (field[1] != '3' && field[1] != '6')) return "Invalid en-passant square.";
    out.can_en_passant = uint8_t((file - 'a') + 8 * (field[1] - '1'));
    return nullptr;
}

// Reads the board field into the piece sets. A piece is only placed while
// the row holds fewer than eight squares and fewer than eight rows are
// closed, so no bit outside the board is ever written.
const char* parse_board(std::string const& field, position& out) {
    for (auto& side : out.bitboards)
        for (bitboard& b : side) b = 0;
    int count = 0;        // squares of the current row so far
    int closed_rows = 0;  // rows ended by '/'
    bool after_digit = false;
    for (char ch : field) {
        if (closed_rows == 8) return "More than eight rows given.";
        if (ch == '/') {
            if (count < 8) return "Less than eight squares specified in a row.";
            if (count > 8) return "More than eight squares specified in a row.";
            ++closed_rows;
            count = 0;
            after_digit = false;
            continue;
        }
        if (count >= 8) return "More than eight squares specified in a row.";
        if (ch >= '1' && ch <= '8') {
            if (after_digit) return "Two concecutive numbers denoting free squares in same row.";
            count += ch - '0';
            after_digit = true;
            continue;
        }
        pieces t = piece_of_letter(ch);
        if (t == none) return "Invalid character in a row.";
        color c = (ch >= 'a' && ch <= 'z') ? black : white;
        out.bitboards[c][t] |= bit(make_square(count, 7 - closed_rows));
        ++count;
        after_digit = false;
    }
    return nullptr;
}

}  // namespace

bool parse_fen(std::string const& text, position& out, color& side_to_move, std::string* error) {
    std::string fields[4];
    if (split_fields(text, fields, 4) < 4) return fail(error, "String too short to be a legal FEN.");

    std::string const& side = fields[1];
    if (side == "w" || side == "W")
        side_to_move = white;
    else if (side == "b" || side == "B")
        side_to_move = black;
    else
        return fail(error, "Invalid side-to-move.");

    if (const char* message = parse_castling(fields[2], out)) return fail(error, message);
    if (const char* message = parse_en_passant(fields[3], out)) return fail(error, message);
    if (const char* message = parse_board(fields[0], out)) return fail(error, message);

    if (popcount(out.bitboards[white][king]) != 1)
        return fail(error, "Position needs to include exactly one white king.");
    if (popcount(out.bitboards[black][king]) != 1)
        return fail(error, "Position needs to include exactly one black king.");

    init_bitboards(out);
    init_derived_values(out);

    // The check map does not count the enemy king, so kings side by side
    // are tested here: they too leave the king not to move attacked.
    color const waiting = opponent(side_to_move);
    check_map map;
    build_check_map(map, out, waiting);
    bool const kings_touch =
        (king_attacks[bitscan(out.bitboards[white][king])] & out.bitboards[black][king]) != 0;
    if (map.in_check() || kings_touch) return fail(error, "The side not to move is in check.");
    return true;
}

std::string position_to_fen(position const& p, color side_to_move) {
    std::string fen;
    for (int rank = 7; rank >= 0; --rank) {
        int empty = 0;
        for (int file = 0; file < 8; ++file) {
            int sq = make_square(file, rank);
            pieces w = get_piece_on_square(p, white, sq);
            pieces b = get_piece_on_square(p, black, sq);
            if (w == none && b == none) {
                ++empty;
                continue;
            }
            if (empty) fen += char('0' + empty);
            empty = 0;
            fen += b != none ? char(piece_letters[b] - 'A' + 'a') : piece_letters[w];
        }
        if (empty) fen += char('0' + empty);
        if (rank) fen += '/';
    }
    fen += side_to_move == white ? " w " : " b ";
    size_t before_castling = fen.size();
    if (p.castle[white] & castle_kingside) fen += 'K';
    if (p.castle[white] & castle_queenside) fen += 'Q';
    if (p.castle[black] & castle_kingside) fen += 'k';
    if (p.castle[black] & castle_queenside) fen += 'q';
    if (fen.size() == before_castling) fen += '-';
    fen += ' ';
    if (p.can_en_passant) {
        fen += char('a' + file_of(p.can_en_passant));
        fen += char('1' + rank_of(p.can_en_passant));
    } else {
        fen += '-';
    }
    return fen;
}
