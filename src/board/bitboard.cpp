// Magic multipliers and the start-up construction of the slider attack tables.
#include "board/bitboard.h"

// Found offline by tools/find_magics.cpp: every occupancy subset of a
// square's mask maps into 2^bits slots, and subsets sharing a slot have the
// same attack set.
const uint64_t rook_magic[64] = {
    0x8080008040002010ull, 0xa200201080410200ull, 0x0900200100400a10ull, 0x0880100008000480ull,
    0x4200100420080200ull, 0x8100020100080400ull, 0x0200040110886200ull, 0x0200008040220411ull,
    0x0404800084400220ull, 0x0000401000402000ull, 0x0086001081220440ull, 0x0408800800100280ull,
    0x000a001201040820ull, 0x8848800200840080ull, 0x4001000100040200ull, 0x0442000102105084ull,
    0x9080010020804100ull, 0x0040404000201009ull, 0x0000808010002009ull, 0x2200090021d00100ull,
    0x0008008008040080ull, 0x0004004002010040ull, 0x0011040008015042ull, 0x00000a0001768104ull,
    0x0000800080204009ull, 0x2010004140002001ull, 0x9800200280100080ull, 0x1000100080080080ull,
    0x0442000a00049020ull, 0x2100040080020080ull, 0x0800120400900148ull, 0x0010040a00128541ull,
    0x2800804000800030ull, 0x1010002000400041ull, 0x4000200011004100ull, 0x0610008410800800ull,
    0x0400802402800800ull, 0xc100020080800400ull, 0x0002000802000401ull, 0x0182085882000401ull,
    0x0220204000808000ull, 0x2860100040024022ull, 0x0001002004110040ull, 0x99101042000a0020ull,
    0x0004080004008080ull, 0x0010040002008080ull, 0x2012004881020004ull, 0x8300842444820011ull,
    0x0088403882010200ull, 0x0820400080210100ull, 0x0110910040a00300ull, 0x0801100280080480ull,
    0x0242009008200600ull, 0x1002000489500200ull, 0x0040800200010080ull, 0x0091800041000080ull,
    0x0000209300488001ull, 0x04c1002414824001ull, 0x020020000b001041ull, 0x7000100004200901ull,
    0x8002002004100802ull, 0x30010002084c0007ull, 0x0888221800813004ull, 0x4000002840840112ull,
};
const uint64_t bishop_magic[64] = {
    0x8040020084009082ull, 0x2042d202040b0010ull, 0x0010008a0054000aull, 0xe044040082812208ull,
    0x8081104080800000ull, 0x0041012110020040ull, 0x0400825022209000ull, 0x0840808410014410ull,
    0x00060802cc880600ull, 0x8100020808210841ull, 0x0000102400404200ull, 0x401b040404810001ull,
    0x1200040420210101ull, 0x9408820104a00608ull, 0x0801050402600408ull, 0x0a04204044042108ull,
    0x1311446002028802ull, 0x58210510ca020241ull, 0x00c8001002832808ull, 0x0000800802004000ull,
    0x1105000290400000ull, 0x0093001200822120ull, 0x4000a62048043004ull, 0x280120048a015004ull,
    0x006090002a020814ull, 0x44042000240800d0ull, 0x01102800040a4400ull, 0x1004080080220040ull,
    0x0001001011004024ull, 0x0010044000805040ull, 0x0914041200820100ull, 0x0004821012821480ull,
    0x0024040500c05021ull, 0x0088611002080200ull, 0x0116080a00040020ull, 0x4000020080080080ull,
    0x2450450140840040ull, 0x0000880201484100ull, 0x0222020404020092ull, 0x8081110600002e00ull,
    0x2842101105000801ull, 0x1100809008001025ull, 0x00020202221c0400ull, 0x0422014022009020ull,
    0x0210046102100c00ull, 0xc004008082029102ull, 0x00aa461801101200ull, 0x0404080080201108ull,
    0x020542108c205002ull, 0x0410544804100100ull, 0x0040910841100000ull, 0x0400200042021100ull,
    0x00004204850400c0ull, 0x0200100410a42102ull, 0x1040020801210102ull, 0x0805040410420000ull,
    0x2884804130100200ull, 0x800c262201242000ull, 0x1058000194108800ull, 0x0014221054420204ull,
    0x0104000012a02200ull, 0x0200881003300100ull, 0x0140400202840100ull, 0x0402020801010201ull,
};

uint32_t rook_offset[64];
uint32_t bishop_offset[64];
bitboard* rook_attack_table = nullptr;
bitboard* bishop_attack_table = nullptr;
magic_entry rook_magics[64];
magic_entry bishop_magics[64];

namespace {

// Directions of the two slider kinds.
constexpr int rook_directions[4] = {north, east, south, west};
constexpr int bishop_directions[4] = {north_east, north_west, south_east, south_west};

// The occupancy whose k-th lowest mask square is set when bit k of index is.
bitboard occupancy_of_index(bitboard mask, uint32_t index) {
    bitboard result = 0;
    for (int k = 0; mask; ++k, mask &= mask - 1)
        if (index & (1u << k)) result |= bit(bitscan(mask));
    return result;
}

// Total slots of one slider kind: the sum of 2^bits over all squares.
constexpr int table_size(const uint8_t (&bits)[64]) {
    int total = 0;
    for (int s = 0; s < 64; ++s) total += 1 << bits[s];
    return total;
}
static_assert(table_size(rook_bits) == rook_attack_table_size, "rook table size");
static_assert(table_size(bishop_bits) == bishop_attack_table_size, "bishop table size");

// Sets the offsets, allocates the zeroed table and stores every occupancy's
// attack set at its magic slot; returns the table.
bitboard* build_slider_table(const bitboard* mask, const uint8_t* bits, const uint64_t* magic,
                             uint32_t* offset, const int* directions, magic_entry* entries) {
    uint32_t total = 0;
    for (int s = 0; s < 64; ++s) {
        offset[s] = total;
        total += uint32_t(1) << bits[s];
    }
    bitboard* table = new bitboard[total]();
    for (int s = 0; s < 64; ++s) {
        for (uint32_t i = 0; i < (uint32_t(1) << bits[s]); ++i) {
            bitboard o = occupancy_of_index(mask[s], i);
            bitboard attacks = 0;
            for (int k = 0; k < 4; ++k) attacks |= ray_attacks(s, directions[k], o);
            table[offset[s] + ((o * magic[s]) >> (64 - bits[s]))] = attacks;
        }
        entries[s] = magic_entry{mask[s], magic[s], table + offset[s], uint8_t(64 - bits[s])};
    }
    return table;
}

}  // namespace

void init_magic_tables() {
    if (rook_attack_table) return;
    rook_attack_table =
        build_slider_table(rook_mask, rook_bits, rook_magic, rook_offset, rook_directions, rook_magics);
    bishop_attack_table = build_slider_table(bishop_mask, bishop_bits, bishop_magic, bishop_offset,
                                             bishop_directions, bishop_magics);
}
