// Offline search for the rook and bishop magic multipliers pasted into src/board/bitboard.cpp.
//
// Build and run from the repository root:
//   g++ -std=c++17 -O2 -Isrc tools/find_magics.cpp -o /tmp/find_magics && /tmp/find_magics
// For each square it tries sparse random multipliers until every occupancy
// subset of the square's mask maps into 2^bits slots without two different
// attack sets sharing a slot. The output is deterministic (fixed seed).
#include <cstdint>
#include <cstdio>
#include <vector>

#include "board/constant_tables.h"

namespace {

uint64_t rng_state = 0x9e3779b97f4a7c15ull;

// xorshift64* generator.
uint64_t next_random() {
    rng_state ^= rng_state >> 12;
    rng_state ^= rng_state << 25;
    rng_state ^= rng_state >> 27;
    return rng_state * 0x2545f4914f6cdd1dull;
}

uint64_t sparse_random() { return next_random() & next_random() & next_random(); }

bitboard slow_attacks(int sq, bitboard occupancy, bool rook) {
    bitboard result = 0;
    for (int d = 0; d < 8; ++d) {
        bool straight = d == north || d == east || d == south || d == west;
        if (straight != rook) continue;
        int f = file_of(sq), r = rank_of(sq);
        for (;;) {
            f += constant_tables_detail::direction_file_step[d];
            r += constant_tables_detail::direction_rank_step[d];
            if (!constant_tables_detail::on_board(f, r)) break;
            result |= bit(make_square(f, r));
            if (occupancy & bit(make_square(f, r))) break;
        }
    }
    return result;
}

// The k-th subset of mask: bit i of k placed on the i-th lowest square of mask.
bitboard subset(bitboard mask, uint32_t k) {
    bitboard result = 0;
    for (int i = 0; mask; ++i, mask &= mask - 1)
        if (k & (1u << i)) result |= mask & (~mask + 1);
    return result;
}

bool works(uint64_t magic, std::vector<bitboard> const& occ, std::vector<bitboard> const& att, int bits) {
    std::vector<bitboard> slots(size_t(1) << bits, 0);
    std::vector<bool> used(size_t(1) << bits, false);
    for (size_t i = 0; i < occ.size(); ++i) {
        size_t index = (occ[i] * magic) >> (64 - bits);
        if (used[index] && slots[index] != att[i]) return false;
        used[index] = true;
        slots[index] = att[i];
    }
    return true;
}

uint64_t find_magic(int sq, bool rook, uint64_t preferred) {
    bitboard mask = rook ? board_tables.rook_mask[sq] : board_tables.bishop_mask[sq];
    int bits = rook ? board_tables.rook_bits[sq] : board_tables.bishop_bits[sq];
    std::vector<bitboard> occ, att;
    for (uint32_t k = 0; k < (1u << bits); ++k) {
        occ.push_back(subset(mask, k));
        att.push_back(slow_attacks(sq, occ.back(), rook));
    }
    if (preferred && works(preferred, occ, att, bits)) return preferred;
    for (;;) {
        uint64_t magic = sparse_random();
        if (__builtin_popcountll((mask * magic) & 0xff00000000000000ull) < 6) continue;
        if (works(magic, occ, att, bits)) return magic;
    }
}

void print_table(const char* name, bool rook, uint64_t a1_magic) {
    std::printf("const uint64_t %s[64] = {\n", name);
    for (int sq = 0; sq < 64; ++sq) {
        uint64_t magic = find_magic(sq, rook, sq == 0 ? a1_magic : 0);
        std::printf("%s0x%016llxull,%s", sq % 4 == 0 ? "    " : " ", (unsigned long long)magic,
                    sq % 4 == 3 ? "\n" : "");
    }
    std::printf("};\n");
}

}  // namespace

int main() {
    print_table("rook_magic", true, 0x8080008040002010ull);
    print_table("bishop_magic", false, 0x8040020084009082ull);
    return 0;
}
