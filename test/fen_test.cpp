// Tests of FEN reading (every rejection message, accepted variants) and writing.
#include "board/fen.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "board/zobrist.h"
#include "test_setup.h"

namespace {

const std::string start_fen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -";

class Fen : public ::testing::Test {
protected:
    static void SetUpTestSuite() { init_engine_tables(); }
};

// Parses and returns the error text, empty on success.
std::string parse_error(std::string const& fen) {
    position p;
    color side;
    std::string error;
    bool ok = parse_fen(fen, p, side, &error);
    EXPECT_EQ(ok, error.empty()) << fen;
    return ok ? std::string() : error;
}

TEST_F(Fen, EveryRejectionHasItsMessage) {
    struct case_row {
        const char* fen;
        const char* message;
    };
    const case_row cases[] = {
        {"", "String too short to be a legal FEN."},
        {" \t\n ", "String too short to be a legal FEN."},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq", "String too short to be a legal FEN."},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR x KQkq -", "Invalid side-to-move."},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR white KQkq -", "Invalid side-to-move."},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w K- -", "Invalid castling rights."},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w -K -", "Invalid castling rights."},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkx -", "Invalid castling rights."},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq e4", "Invalid en-passant square."},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq e", "Invalid en-passant square."},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq e33", "Invalid en-passant square."},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq i3", "Invalid en-passant square."},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq 3e", "Invalid en-passant square."},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR/8 w KQkq -", "More than eight rows given."},
        {"8/8/8/8/8/8/8/8/", "String too short to be a legal FEN."},
        {"4k3/8/8/8/8/8/8/4K3/8 w - -", "More than eight rows given."},
        {"4k3/8/8/8/8/8/8/4K3/ w - -", ""},  // a closing slash alone opens no ninth row
        {"rnbqkbn/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",
         "Less than eight squares specified in a row."},
        {"rnbqkbnr//8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", "Less than eight squares specified in a row."},
        {"p8/8/8/8/8/8/8/4K2k w - -", "More than eight squares specified in a row."},
        {"rnbqkbnr/pppppppp/7p1/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",
         "More than eight squares specified in a row."},
        {"rnbqkbnrr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",
         "More than eight squares specified in a row."},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNRx w KQkq -",
         "More than eight squares specified in a row."},
        {"rnbqkbnr/pppppppp/44/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",
         "Two concecutive numbers denoting free squares in same row."},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNX w KQkq -", "Invalid character in a row."},
        {"rnbqkbnr/pppppppp/08/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", "Invalid character in a row."},
        {"rnbqkbnr/pppppppp/9/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", "Invalid character in a row."},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKKNR w KQkq -",
         "Position needs to include exactly one white king."},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQQBNR w KQkq -",
         "Position needs to include exactly one white king."},
        {"rnbqqbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKKNR w KQkq -",
         "Position needs to include exactly one white king."},
        {"rnbqqbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",
         "Position needs to include exactly one black king."},
        {"4k3/8/8/8/8/8/8/4K2k w - -", "Position needs to include exactly one black king."},
        {"4k3/8/8/8/8/8/8/4R1K1 w - -", "The side not to move is in check."},
        {"4k3/8/8/8/8/8/3p4/4K3 b - -", "The side not to move is in check."},
        {"4k3/8/8/8/8/8/8/4K3 w - -", ""},
        // Kings side by side: whichever side is to move, the other is attacked.
        {"8/8/8/8/8/8/8/Kk6 b - - 0 1", "The side not to move is in check."},
        {"8/8/8/8/8/8/8/Kk6 w - - 0 1", "The side not to move is in check."},
        {"8/8/8/8/3k4/4K3/8/8 w - -", "The side not to move is in check."},
        {"8/8/8/8/3k4/8/4K3/8 w - -", ""},
        // The first failing check decides: side before castling before en
        // passant before the board before the kings.
        {"xxxx x K- e4", "Invalid side-to-move."},
        {"xxxx w K- e4", "Invalid castling rights."},
        {"xxxx w KQ e4", "Invalid en-passant square."},
        {"8/8/8/8/8/8/8/7x w - -", "Invalid character in a row."},
        {"8/8/8/8/8/8/8/8x w - -", "More than eight squares specified in a row."},
        {"8/8/8/8/8/8/8/8 w - -", "Position needs to include exactly one white king."},
    };
    for (auto const& row : cases) EXPECT_EQ(parse_error(row.fen), row.message) << row.fen;
}

TEST_F(Fen, AcceptedVariants) {
    position p;
    color side;
    ASSERT_TRUE(parse_fen(start_fen + " 0 1", p, side));
    position start;
    init_board(start);
    EXPECT_EQ(get_zobrist_hash(p), get_zobrist_hash(start));
    EXPECT_EQ(side, white);
    expect_consistent(p, get_zobrist_hash(start));
    EXPECT_EQ(p.material[black], start.material[black]);

    // Castling letters in any order and repeated; side letters in either case.
    ASSERT_TRUE(parse_fen("r3k2r/8/8/8/8/8/8/R3K2R B qkQK -", p, side));
    EXPECT_EQ(side, black);
    EXPECT_EQ(p.castle[white], 3);
    EXPECT_EQ(p.castle[black], 3);
    ASSERT_TRUE(parse_fen("r3k2r/8/8/8/8/8/8/R3K2R W KK -", p, side));
    EXPECT_EQ(side, white);
    EXPECT_EQ(p.castle[white], castle_kingside);
    EXPECT_EQ(p.castle[black], 0);

    // An upper-case en-passant file; rank 6 with either side to move.
    ASSERT_TRUE(parse_fen("4k3/8/8/8/4P3/8/8/4K3 b - E3", p, side));
    EXPECT_EQ(p.can_en_passant, 20);
    ASSERT_TRUE(parse_fen("4k3/8/8/4p3/8/8/8/4K3 w - e6", p, side));
    EXPECT_EQ(p.can_en_passant, 44);
    ASSERT_TRUE(parse_fen("4k3/8/8/4p3/8/8/8/4K3 b - e6", p, side));

    // A board that stops early leaves the rest empty.
    ASSERT_TRUE(parse_fen("4k3/8/8/4K3 w - -", p, side));
    EXPECT_EQ(p.bitboards[white][all_pieces], bit(36));
    EXPECT_EQ(p.bitboards[black][all_pieces], bit(60));
    ASSERT_TRUE(parse_fen("4k3/8/8/8/8/8/8/4K w - -", p, side));

    // Several blanks and tabs between fields; anything after the fourth is ignored.
    ASSERT_TRUE(parse_fen("  4k3/8/8/8/8/8/8/4K3\tw \t -   -  junk here", p, side));

    // Without an error text the reader still rejects.
    EXPECT_FALSE(parse_fen("4k3/8/8/8/8/8/8/4K3 w - e4", p, side));
}

TEST_F(Fen, WritingGivesTheFirstFourFieldsInCanonicalOrder) {
    position p;
    init_board(p);
    EXPECT_EQ(position_to_fen(p, white), start_fen);
    struct case_row {
        const char* in;
        const char* out;
    };
    const case_row cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
         "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -"},
        {"r3k2r/8/8/8/8/8/8/R3K2R b qkQK -", "r3k2r/8/8/8/8/8/8/R3K2R b KQkq -"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w kQ -", "r3k2r/8/8/8/8/8/8/R3K2R w Qk -"},
        {"rnbqkbnr/pp1ppppp/8/2p5/4P3/8/PPPP1PPP/RNBQKBNR W KQkq C6 0 2",
         "rnbqkbnr/pp1ppppp/8/2p5/4P3/8/PPPP1PPP/RNBQKBNR w KQkq c6"},
        {"4k3/8/8/4K3 b - -", "4k3/8/8/4K3/8/8/8/8 b - -"},
        {"1n2k1n1/P6P/8/8/8/8/p6p/1N2K1N1 w - -", "1n2k1n1/P6P/8/8/8/8/p6p/1N2K1N1 w - -"},
    };
    for (auto const& row : cases) {
        color side;
        ASSERT_TRUE(parse_fen(row.in, p, side)) << row.in;
        EXPECT_EQ(position_to_fen(p, side), row.out);
    }
}

uint64_t next_random(uint64_t& state) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

// Every accepted text must give a sound position that writes back to text
// which reads again to the same position.
void check_accepted(std::string const& text) {
    position p;
    color side;
    if (!parse_fen(text, p, side)) return;
    expect_consistent(p, get_zobrist_hash(p));
    std::string written = position_to_fen(p, side);
    position again;
    color side_again;
    std::string error;
    ASSERT_TRUE(parse_fen(written, again, side_again, &error)) << text << " -> " << written << ": " << error;
    EXPECT_EQ(get_zobrist_hash(again), get_zobrist_hash(p)) << text;
    EXPECT_EQ(side_again, side);
}

TEST_F(Fen, MalformedTextNeverCrashes) {
    const std::string seeds[] = {
        start_fen + " 0 1",
        "r3k2r/8/8/8/8/8/8/R3K2R b KQkq e3",
        "rnbqk2r/1p3pp1/3bpn2/p2pN2p/P1Pp4/4P3/1P1BBPPP/RN1Q1RK1 b kq c3",
        "4k3/8/8/4K3 w - -",
    };
    const std::string alphabet = "pnbrqkPNBRQK12345678/ wb-KQkqabcdefgh36\t09x";
    uint64_t state = 0x9e3779b97f4a7c15ull;
    // Truncations at every length and every single-byte overwrite of the seeds.
    for (auto const& seed : seeds) {
        for (size_t n = 0; n <= seed.size(); ++n) check_accepted(seed.substr(0, n));
        for (size_t i = 0; i < seed.size(); ++i) {
            for (char ch : alphabet) {
                std::string s = seed;
                s[i] = ch;
                check_accepted(s);
            }
        }
    }
    // Random edits of the seeds and random texts, bytes of every value included.
    for (int round = 0; round < 20000; ++round) {
        std::string s = seeds[next_random(state) % 4];
        int edits = 1 + int(next_random(state) % 6);
        for (int e = 0; e < edits && !s.empty(); ++e) {
            size_t at = next_random(state) % s.size();
            char ch = (next_random(state) & 1) ? alphabet[next_random(state) % alphabet.size()]
                                               : char(next_random(state) & 0xff);
            switch (next_random(state) % 3) {
                case 0:
                    s[at] = ch;
                    break;
                case 1:
                    s.insert(s.begin() + long(at), ch);
                    break;
                default:
                    s.erase(at, 1);
                    break;
            }
        }
        check_accepted(s);
        std::string noise(next_random(state) % 90, ' ');
        for (char& ch : noise) ch = alphabet[next_random(state) % alphabet.size()];
        check_accepted(noise);
    }
    // Very long rows and boards.
    check_accepted(std::string(100000, 'p') + " w - -");
    check_accepted("4k3/" + std::string(100000, 'K') + " w - -");
    check_accepted("k7/" + std::string(50000, '8') + " w - -");
    std::string many_rows;
    for (int i = 0; i < 20000; ++i) many_rows += "8/";
    check_accepted(many_rows + " w - -");
    check_accepted("7k/7K" + std::string(100000, '/') + " w - -");
    check_accepted("4k3/8/8/8/8/8/8/4K3 w " + std::string(100000, 'K') + " -");
    check_accepted(std::string("4k3/8/8/8\0/8/8/8/4K3 w - -", 26));
}

}  // namespace
