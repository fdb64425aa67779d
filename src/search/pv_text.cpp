// Principal variations as text.
#include "search/pv_text.h"

#include "board/notation.h"

std::string pv_to_string(pv_node const& variation, bool uci) {
    std::string text;
    for (pv_node const* node = &variation; node && node->mv.piece != none; node = node->next) {
        text += uci ? move_to_coordinates(node->mv) : move_to_string(node->mv);
        text += ' ';
    }
    return text;
}
