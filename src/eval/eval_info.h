// The working record of one evaluation: king squares, attack maps and every term per colour.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "board/types.h"
#include "eval/score.h"

// Filled by evaluate_full and summed by eval_total. The caller zero-fills it
// (eval_info info{}) before the evaluation because most terms are added to.
// attacks[c][0] is everything colour c attacks (its king included);
// attacks[c][pawn .. queen] are the squares attacked by that piece kind.
// Every per-colour score is from that colour's own point of view.
struct eval_info {
    square king_square[2];
    bitboard attacks[2][6];
    int16_t king_attackers[2];
    int16_t king_attack_weight[2];
    bitboard passed_pawns;

    score pawn_structure[2];
    score pawn_shield[2];
    score king_attack[2];
    score mobility[2];
    score absolute_pins[2];
    score rooks_on_open_file[2];
    score king_tropism[2];
    score center_control[2];
    score connected_rooks[2];
    score hanging_pieces[2];
    score unstoppable_pawns[2];
    score passed_pawn_bonus[2];
    score threats[2];
    score imbalance;  // white's view
    score other[2];
    score drawishness[2];
};

namespace eval_info_detail {

template <std::size_t... i>
inline void clear_blocks(char* p, std::index_sequence<i...>) {
    __m128i const zero = _mm_setzero_si128();
    (_mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16 * i), zero), ...);
}

}  // namespace eval_info_detail

// Zero-fills info like eval_info info{} does, but with straight 16-byte
// stores: the compiler turns value-initialisation (and memset, and a plain
// loop) of this size into rep stos, whose start-up cost is a tenth of an
// evaluation on the search's hot path.
inline void clear_eval_info(eval_info& info) {
    static_assert(std::is_trivially_copyable<eval_info>::value, "cleared as plain bytes");
    static_assert(sizeof(eval_info) % 8 == 0, "the tail is cleared as one 8-byte word");
    char* p = reinterpret_cast<char*>(&info);
    eval_info_detail::clear_blocks(p, std::make_index_sequence<sizeof(eval_info) / 16>());
    if (sizeof(eval_info) % 16)
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p + sizeof(eval_info) - 8), _mm_setzero_si128());
}
