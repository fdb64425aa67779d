// Polyglot keys, move codes and the in-memory book.
#include "book/polyglot_book.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "board/bitboard.h"
#include "movegen/legal_moves.h"

namespace {

constexpr int castle_offset = 768;
constexpr int enpassant_offset = 772;
constexpr int turn_offset = 780;
constexpr std::size_t entry_size = 16;

// Kind index of a piece: pairs per type, black first.
int piece_kind(int type, color c) { return 2 * (type - pawn) + (c == white ? 1 : 0); }

uint64_t read_big_endian(unsigned char const* bytes, int count) {
    uint64_t value = 0;
    for (int i = 0; i < count; ++i) value = (value << 8) | bytes[i];
    return value;
}

}  // namespace

uint64_t polyglot_key(position const& p, color side) {
    uint64_t key = 0;
    for (color c : {white, black})
        for (int type = pawn; type <= king; ++type)
            for (bitboard b = p.bitboards[c][type]; b != 0; b &= b - 1)
                key ^= polyglot_random[64 * piece_kind(type, c) + bitscan(b)];
    int const rights[4] = {p.castle[white] & castle_kingside, p.castle[white] & castle_queenside,
                           p.castle[black] & castle_kingside, p.castle[black] & castle_queenside};
    for (int i = 0; i < 4; ++i)
        if (rights[i] != 0) key ^= polyglot_random[castle_offset + i];
    // The square passed over counts only when a pawn of the side to move
    // could take on it, i.e. stands where an enemy pawn there would attack.
    int const passed = p.can_en_passant;
    if (passed != 0 && (pawn_attacks[opponent(side)][passed] & p.bitboards[side][pawn]) != 0)
        key ^= polyglot_random[enpassant_offset + (passed & 7)];
    if (side == white) key ^= polyglot_random[turn_offset];
    return key;
}

bool decode_polyglot_move(position const& p, color side, uint16_t code, move& out) {
    int const target = code & 63;
    int const source = (code >> 6) & 63;
    int const promotion_code = (code >> 12) & 7;
    if (promotion_code > 4) return false;
    int const promoted = promotion_code == 0 ? int(none) : promotion_code + 1;  // 1 knight .. 4 queen
    legal_move_list const legal(p, side);
    for (move_info const& entry : legal) {
        move const& m = entry.mv;
        if (m.source != source) continue;
        bool matches;
        if ((m.flags & move_flags::castle) != 0) {
            // Written as the king "taking" the rook in its corner (h-file for
            // the king side); the plain king target is accepted as well.
            int const rook_file = (m.target & 7) == 6 ? 7 : 0;
            matches = target == (m.source & ~7) + rook_file || target == m.target;
        } else {
            matches = m.target == target && promotion_piece(m) == promoted;
        }
        if (matches) {
            out = m;
            return true;
        }
    }
    return false;
}

bool polyglot_book::load(std::string const& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    std::string const bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = "cannot read " + path;
        return false;
    }
    if (!load_bytes(bytes, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

bool polyglot_book::load_bytes(std::string const& bytes, std::string& error) {
    entries_.clear();
    if (bytes.empty() || bytes.size() % entry_size != 0) {
        error =
            "not a Polyglot book (" + std::to_string(bytes.size()) + " bytes, not a positive multiple of 16)";
        return false;
    }
    entries_.reserve(bytes.size() / entry_size);
    auto const* data = reinterpret_cast<unsigned char const*>(bytes.data());
    for (std::size_t at = 0; at < bytes.size(); at += entry_size) {
        polyglot_entry e;
        e.key = read_big_endian(data + at, 8);
        e.code = uint16_t(read_big_endian(data + at + 8, 2));
        e.weight = uint16_t(read_big_endian(data + at + 10, 2));
        e.learn = uint32_t(read_big_endian(data + at + 12, 4));
        entries_.push_back(e);
    }
    // Books are written in key order; sorting (stably) also accepts one that is not.
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](polyglot_entry const& a, polyglot_entry const& b) { return a.key < b.key; });
    return true;
}

std::vector<weighted_move> polyglot_book::moves(position const& p, color side) const {
    uint64_t const key = polyglot_key(p, side);
    auto range =
        std::equal_range(entries_.begin(), entries_.end(), polyglot_entry{key, 0, 0, 0},
                         [](polyglot_entry const& a, polyglot_entry const& b) { return a.key < b.key; });
    std::vector<weighted_move> result;
    for (auto it = range.first; it != range.second; ++it) {
        move m;
        if (it->weight == 0 || !decode_polyglot_move(p, side, it->code, m)) continue;
        bool const repeated =
            std::any_of(result.begin(), result.end(), [&](weighted_move const& w) { return w.mv == m; });
        if (!repeated) result.push_back({m, it->weight});
    }
    return result;
}
