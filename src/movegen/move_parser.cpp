// Reading moves from text (SAN, long, coordinate, castling) against the legal moves.
#include "movegen/move_parser.h"

#include <iostream>

#include "board/notation.h"
#include "movegen/legal_moves.h"
#include "util/logger.h"

namespace {

// What a move text states; absent coordinates are -1.
struct parsed_move {
    int piece = none;  // none: any piece may match
    int promotion = none;
    bool capture = false;
    int source_file = -1, source_rank = -1, target_file = -1, target_rank = -1;
};

void report(bool print_errors, std::ostream& out, std::string const& text) {
    if (print_errors) logger::write_line(out, text);
}

// Promotion piece named by a trailing letter; a lower-case b is a file there.
int promotion_of_letter(char ch) {
    switch (ch) {
        case 'q':
        case 'Q':
            return queen;
        case 'r':
        case 'R':
            return rook;
        case 'B':
            return bishop;
        case 'n':
        case 'N':
            return knight;
        default:
            return none;
    }
}

// Reads a trailing promotion piece off the text: a promotion letter,
// optionally after "=", or "=b", or the fifth character b of a coordinate
// text (a7b8b). Returns none when the text names no promotion.
int take_promotion(std::string& text) {
    if (text.empty()) return none;
    if (int const promotion = promotion_of_letter(text.back())) {
        text.pop_back();
        if (!text.empty() && text.back() == '=') text.pop_back();
        return promotion;
    }
    if (text.size() > 2 && text.compare(text.size() - 2, 2, "=b") == 0) {
        text.resize(text.size() - 2);
        return bishop;
    }
    if (text.size() == 5 && text[0] >= 'a' && text[0] <= 'h' && text[4] == 'b') {
        text.pop_back();
        return bishop;
    }
    return none;
}

// Reads the piece letter and the coordinates; false on a malformed text.
bool scan_move_text(std::string const& text, parsed_move& pm) {
    size_t i = 0;
    bool piece_letter = false;
    if (!text.empty()) {
        int letter = none;
        switch (text[0]) {
            case 'B':
                letter = bishop;
                break;
            case 'K':
                letter = king;
                break;
            case 'N':
                letter = knight;
                break;
            case 'Q':
                letter = queen;
                break;
            case 'R':
                letter = rook;
                break;
            default:
                break;
        }
        if (letter != none) {
            if (pm.promotion != none) return false;
            pm.piece = letter;
            piece_letter = true;
            i = 1;
        }
    }
    bool separator = false;
    int first_file = -1, first_rank = -1, second_file = -1, second_rank = -1;
    for (; i < text.size(); ++i) {
        char const ch = text[i];
        if (ch == 'x' || ch == ':' || ch == '-') {
            if (separator) return false;
            separator = true;
            if (ch == 'x') pm.capture = true;
        } else if (ch >= 'a' && ch <= 'h') {
            if (second_file >= 0) return false;
            (separator || first_file >= 0 || first_rank >= 0 ? second_file : first_file) = ch - 'a';
        } else if (ch >= '1' && ch <= '8') {
            if (second_rank >= 0) return false;
            (separator || first_rank >= 0 || second_file >= 0 ? second_rank : first_rank) = ch - '1';
        } else {
            return false;
        }
    }
    // A text without any coordinate ("x", "N-") names no move, separator or not.
    if (first_file < 0 && first_rank < 0 && second_file < 0 && second_rank < 0) return false;
    bool const all_four = first_file >= 0 && first_rank >= 0 && second_file >= 0 && second_rank >= 0;
    if (!piece_letter && !all_four) pm.piece = pawn;
    if (!separator && second_file < 0 && second_rank < 0) {
        // A lone square (e4, Nf3) names the target.
        pm.target_file = first_file;
        pm.target_rank = first_rank;
    } else {
        pm.source_file = first_file;
        pm.source_rank = first_rank;
        pm.target_file = second_file;
        pm.target_rank = second_rank;
    }
    return true;
}

bool matches(parsed_move const& pm, move const& m) {
    return (pm.piece == none || pm.piece == m.piece) && (!pm.capture || is_capture(m)) &&
           (pm.source_file < 0 || pm.source_file == file_of(m.source)) &&
           (pm.source_rank < 0 || pm.source_rank == rank_of(m.source)) &&
           (pm.target_file < 0 || pm.target_file == file_of(m.target)) &&
           (pm.target_rank < 0 || pm.target_rank == rank_of(m.target)) &&
           (pm.promotion == none || pm.promotion == promotion_piece(m));
}

// The "Parsed:" detail of a text that matched no legal move.
std::string parsed_details(parsed_move const& pm) {
    std::string s = "Parsed:";
    if (pm.source_file >= 0) s += std::string(" source_file=") + char('a' + pm.source_file);
    if (pm.source_rank >= 0) s += " source_rank=" + std::to_string(pm.source_rank);
    if (pm.target_file >= 0) s += std::string(" target_file=") + char('a' + pm.target_file);
    if (pm.target_rank >= 0) s += " target_rank=" + std::to_string(pm.target_rank);
    if (pm.promotion != none) s += " promotion=" + std::to_string(pm.promotion) + "\n";
    s += " capture=" + std::to_string(pm.capture ? 1 : 0);
    return s;
}

}  // namespace

bool parse_move(position const& p, color side, std::string const& text, move& out, bool print_errors) {
    std::string t = text;
    if (!t.empty() && (t.back() == '#' || t.back() == '+')) t.pop_back();

    bool const kingside = t == "0-0" || t == "O-O";
    if (kingside || t == "0-0-0" || t == "O-O-O") {
        int const home = king_home_square(side);
        move m;
        m.flags = move_flags::castle;
        m.piece = king;
        m.source = uint8_t(home);
        m.target = uint8_t(kingside ? home + 2 : home - 2);
        m.captured_piece = none;
        if (is_valid_move(p, m, side)) {
            out = m;
            return true;
        }
        report(print_errors, std::cout, "Illegal move (not valid): " + text);
        return false;
    }

    parsed_move pm;
    pm.promotion = take_promotion(t);
    if (pm.promotion != none) pm.piece = pawn;
    if (!scan_move_text(t, pm)) {
        report(print_errors, std::cout, "Error (unknown command): " + text);
        return false;
    }

    legal_move_list const moves(p, side);
    move_info const* first = nullptr;
    int count = 0;
    std::string candidates = "Candiates:";
    for (move_info const& mi : moves) {
        if (!matches(pm, mi.mv)) continue;
        if (count++ == 0) first = &mi;
        if (print_errors) candidates += "\n" + move_to_string(mi.mv);
    }
    if (count == 0) {
        report(print_errors, std::cout, "Illegal move (not valid): " + text);
        report(print_errors, std::cerr, parsed_details(pm));
        return false;
    }
    if (count > 1) {
        report(print_errors, std::cout, "Illegal move (ambigious): " + text);
        report(print_errors, std::cerr, candidates);
        return false;
    }
    out = first->mv;
    return true;
}

bool is_valid_move(position const& p, move const& m, color side) {
    for (move_info const& mi : legal_move_list(p, side))
        if (mi.mv == m) return true;
    return false;
}
