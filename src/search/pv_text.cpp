// Principal variations as text.
#include "search/pv_text.h"

#include <algorithm>

#include "board/notation.h"
#include "board/zobrist.h"
#include "movegen/move_parser.h"
#include "search/transposition_table.h"

std::string pv_to_string(pv_node const& variation, bool uci) {
    std::string text;
    for (pv_node const* node = &variation; node && node->mv.piece != none; node = node->next) {
        text += uci ? move_to_coordinates(node->mv) : move_to_string(node->mv);
        text += ' ';
    }
    return text;
}

std::vector<move> completed_variation(transposition_table const& table, position const& root, color side,
                                      pv_node const& variation, int length) {
    std::vector<move> moves;
    std::vector<uint64_t> keys{effective_key(get_zobrist_hash(root), side)};
    position p = root;
    // Plays m when it is legal and leads to no position of the line before.
    auto play = [&](move const& m) {
        if (m.piece == none || !is_valid_move(p, m, side)) return false;
        position next = p;
        apply_move(next, m, side);
        uint64_t const key = effective_key(get_zobrist_hash(next), opponent(side));
        if (std::find(keys.begin(), keys.end(), key) != keys.end()) return false;
        p = next;
        side = opponent(side);
        keys.push_back(key);
        moves.push_back(m);
        return true;
    };
    pv_node const* n = &variation;
    for (; n && n->mv.piece != none; n = n->next)
        if (!play(n->mv)) return moves;
    while (int(moves.size()) < length && play(table.stored_move(get_zobrist_hash(p), side))) {
    }
    return moves;
}

std::string moves_to_string(std::vector<move> const& moves, bool uci) {
    std::string text;
    for (move const& m : moves) text += (uci ? move_to_coordinates(m) : move_to_string(m)) + ' ';
    return text;
}
