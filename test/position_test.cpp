// Tests of position set-up, apply_move, the check map and Zobrist hashing.
#include "board/position.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "board/fen.h"
#include "board/zobrist.h"
#include "eval/eval_values.h"
#include "eval/pst.h"
#include "fixture_values.h"
#include "test_setup.h"
#include "util/random.h"

namespace {

// Builds the move for coordinate text ("e2e4", "e7e8q", "e1g1") from the
// pieces on the board: castling is a king moving two files, en passant a
// pawn moving diagonally to an empty square.
move coordinate_move(position const& p, color c, std::string const& text) {
    move m;
    m.source = uint8_t(sq(text.c_str()));
    m.target = uint8_t(sq(text.c_str() + 2));
    m.piece = get_piece_on_square(p, c, m.source);
    m.captured_piece = get_piece_on_square(p, opponent(c), m.target);
    int file_step = std::abs(file_of(m.target) - file_of(m.source));
    if (m.piece == king && file_step == 2) m.flags |= move_flags::castle;
    if (m.piece == pawn && std::abs(rank_of(m.target) - rank_of(m.source)) == 2)
        m.flags |= move_flags::pawn_double_move;
    if (m.piece == pawn && file_step == 1 && m.captured_piece == none) {
        m.flags |= move_flags::enpassant;
        m.captured_piece = pawn;
    }
    if (text.size() == 5) {
        const std::string letters = "nbrq";
        m.flags |= promotion_flag(knight + int(letters.find(text[4])));
    }
    return m;
}

// A game from a FEN (or the start) played move by move, checking every
// incremental field and the running hash after each move.
struct game {
    position p;
    color side = white;
    uint64_t hash = 0;

    game() {
        init_board(p);
        hash = get_zobrist_hash(p);
    }
    explicit game(std::string const& fen) {
        p = position_from_fen(fen, side);
        hash = get_zobrist_hash(p);
    }
    void play(std::string const& moves) {
        std::istringstream in(moves);
        std::string word;
        while (in >> word) {
            SCOPED_TRACE(word);
            apply_and_check(p, hash, coordinate_move(p, side, word), side);
            side = opponent(side);
        }
    }
};

class Position : public ::testing::Test {
protected:
    // The score checks read the fixture's material and piece-square values.
    static void SetUpTestSuite() {
        init_engine_tables();
        use_fixture_values();
    }
    static void TearDownTestSuite() {
        set_default_eval_values();
        update_derived_values();
    }
};

TEST_F(Position, StartPositionFieldsAndHash) {
    position p;
    init_board(p);
    EXPECT_EQ(p.material[white], score(4249, 4006));
    EXPECT_EQ(p.material[black], score(4249, 4006));
    EXPECT_EQ(p.base_eval, score(0, 0));
    EXPECT_EQ(p.castle[white], 3);
    EXPECT_EQ(p.castle[black], 3);
    EXPECT_EQ(p.can_en_passant, 0);
    EXPECT_EQ(p.bitboards[white][pawn_control], 0xff0000ull);
    EXPECT_EQ(p.bitboards[black][pawn_control], 0xff0000000000ull);
    EXPECT_EQ(get_piece_on_square(p, white, sq("d1")), queen);
    EXPECT_EQ(get_piece_on_square(p, black, sq("d1")), none);
    EXPECT_EQ(get_piece_on_square(p, black, sq("g8")), knight);
    EXPECT_EQ(get_piece_on_square(p, white, sq("e4")), none);

    uint64_t expected = zobrist::castle[white][3] ^ zobrist::castle[black][3];
    const pieces back_rank[8] = {rook, knight, bishop, queen, king, bishop, knight, rook};
    for (int f = 0; f < 8; ++f) {
        expected ^=
            zobrist::piece_key(back_rank[f], white, f) ^ zobrist::piece_key(back_rank[f], black, 56 + f);
        expected ^= zobrist::pawns[white][8 + f] ^ zobrist::pawns[black][48 + f];
    }
    EXPECT_EQ(get_zobrist_hash(p), expected);
    expect_consistent(p, expected);
}

TEST_F(Position, ZobristKeysComeFromTheFixedStateInDrawingOrder) {
    // Seed 0 puts the cursor at 3840: the first key is the pool word at 3848.
    random_source keys(0);
    EXPECT_EQ(zobrist::pawns[white][0], keys.next());
    EXPECT_EQ(zobrist::knights[white][0], keys.next());
    for (int i = 0; i < 4; ++i) keys.next();
    EXPECT_EQ(zobrist::pawns[white][1], keys.next());
    for (int s = 0; s < 64; ++s) {
        bool passable = (s >= 16 && s < 24) || (s >= 40 && s < 48);
        EXPECT_EQ(zobrist::enpassant[s] != 0, passable) << s;
    }
    // A second call changes nothing.
    uint64_t before = zobrist::pawn_structure[black][63];
    init_zobrist();
    EXPECT_EQ(zobrist::pawn_structure[black][63], before);
}

TEST_F(Position, PawnMovesScoreAndEnPassantSquare) {
    game g;
    g.play("e2e4");
    EXPECT_EQ(g.p.can_en_passant, sq("e3"));
    EXPECT_EQ(g.p.base_eval, score(15, 0));
    EXPECT_EQ(g.p.bitboards[white][pawn_control] & bit(sq("d5")), bit(sq("d5")));
    g.play("e7e5");
    EXPECT_EQ(g.p.can_en_passant, sq("e6"));
    EXPECT_EQ(g.p.base_eval, score(0, 0));
    g.play("g1f3");
    EXPECT_EQ(g.p.can_en_passant, 0);
    // The hash does not depend on the side to move: the same position with
    // black to move, set up from FEN, hashes the same.
    color side;
    position same = position_from_fen("rnbqkbnr/pppp1ppp/8/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq -", side);
    EXPECT_EQ(get_zobrist_hash(same), g.hash);
}

TEST_F(Position, KingSideCastleMovesBothPiecesAndScores) {
    game g("rnbqk2r/pppp1ppp/5n2/2b1p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq -");
    score before = g.p.base_eval;
    g.play("e1g1");
    EXPECT_EQ(g.p.base_eval - before, score(34, -30));
    EXPECT_EQ(g.p.castle[white], castled);
    EXPECT_EQ(g.p.bitboards[white][king], bit(sq("g1")));
    EXPECT_EQ(g.p.bitboards[white][rook], bit(sq("a1")) | bit(sq("f1")));
    g.play("e8g8");
    EXPECT_EQ(g.p.base_eval, before) << "the mirrored black castle undoes the change";
    EXPECT_EQ(position_to_fen(g.p, g.side), "rnbq1rk1/pppp1ppp/5n2/2b1p3/2B1P3/5N2/PPPP1PPP/RNBQ1RK1 w - -");
}

TEST_F(Position, CastlingRightsFollowKingAndRookMovesAndCaptures) {
    struct case_row {
        const char* fen;
        const char* moves;
        int white_castle;
        int black_castle;
    };
    const case_row cases[] = {
        // A king move clears both rights.
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", "e1e2", 0, 3},
        // A rook leaving its corner clears only its side.
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", "a1b1 h8h7", 1, 2},
        // Castling gives 4 whatever the other right was; later king and rook moves keep 4.
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", "e1c1 e8g8 c1b1 f8f7 h1h2", castled, castled},
        {"r3k2r/8/8/8/8/8/8/R3K2R w Kq -", "e1g1 e8c8", castled, castled},
        // A rook returning to its corner does not restore the right.
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", "h1h2 a8a7 h2h1 a7a8", 2, 1},
        // Capturing a rook on its corner clears the owner's right there.
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", "h1h8", 2, 2},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", "a1a8", 1, 1},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq -", "a8a1", 1, 1},
        {"r3k2r/8/8/8/8/8/1b6/R3K2R b KQkq -", "b2a1", 1, 3},
        // A rook taking a rook: both corners lose their right.
        {"r3k2r/8/8/8/8/8/8/R3K1NR b KQkq -", "h8h1", 2, 2},
        // After castling, a rook captured on the corner leaves the value 4.
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq -", "e8c8 h1h8", 2, castled},
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(std::string(row.fen) + " / " + row.moves);
        game g(row.fen);
        g.play(row.moves);
        EXPECT_EQ(g.p.castle[white], row.white_castle);
        EXPECT_EQ(g.p.castle[black], row.black_castle);
    }
}

TEST_F(Position, EnPassantRemovesThePawnBehindTheTarget) {
    game g("rnbqk2r/1p3pp1/3bpn2/p2pN2p/P1Pp4/4P3/1P1BBPPP/RN1Q1RK1 b kq c3");
    score before = g.p.base_eval;
    uint64_t pawns_before = g.p.pawn_hash;
    g.play("d4c3");
    EXPECT_EQ(g.p.bitboards[white][pawn] & bit(sq("c4")), 0u);
    EXPECT_EQ(g.p.bitboards[black][pawn] & bit(sq("c3")), bit(sq("c3")));
    EXPECT_EQ(g.p.material[white], score(4249 - 85 * 2, 4006 - 93 * 2));
    EXPECT_EQ(g.p.pawn_hash, pawns_before ^ zobrist::pawn_structure[white][sq("c4")] ^
                                 zobrist::pawn_structure[black][sq("d4")] ^
                                 zobrist::pawn_structure[black][sq("c3")]);
    // Black's gain: the pawn on c4 (not c3) and its own pawn's square change.
    score white_view = eval_values.material_values[pawn] + pst[white][pawn][sq("c4")] +
                       pst[black][pawn][sq("c3")] - pst[black][pawn][sq("d4")];
    EXPECT_EQ(g.p.base_eval, before - white_view);
}

TEST_F(Position, PromotionWithCaptureOnTheCorner) {
    game g("r3k2r/1P6/8/8/8/8/8/4K3 w kq -");
    position before = g.p;
    g.play("b7a8q");
    score const* values = eval_values.material_values;
    EXPECT_EQ(g.p.bitboards[white][queen], bit(sq("a8")));
    EXPECT_EQ(g.p.bitboards[white][pawn], 0u);
    EXPECT_EQ(g.p.bitboards[black][rook], bit(sq("h8")));
    EXPECT_EQ(g.p.castle[black], castle_kingside);
    EXPECT_EQ(g.p.pawn_hash, before.pawn_hash ^ zobrist::pawn_structure[white][sq("b7")]);
    EXPECT_EQ(g.p.material[white], before.material[white] - values[pawn] + values[queen]);
    EXPECT_EQ(g.p.material[black], before.material[black] - values[rook]);
    EXPECT_EQ(g.p.bitboards[white][pawn_control], 0u);

    game under("4k3/8/8/8/8/8/p7/1N2K3 b - -");
    under.play("a2b1n");
    EXPECT_EQ(under.p.bitboards[black][knight], bit(sq("b1")));
    EXPECT_EQ(under.p.material[white], score());
}

TEST_F(Position, CheckMapMarksPinsChecksAndDoubleChecks) {
    // The byte values themselves: every attacker's mark has bit 6 clear.
    static_assert(attacker_mark(sq("e8")) == 0xBC && attacker_mark(sq("h8")) == 0xBF);
    static_assert(double_check_mark == 0xC0 && (attacker_mark(sq("h8")) & double_check_bit) == 0);
    // Each row gives the whole map: the check byte and every marked square
    // (by the mark: an attacker's square, or "double"); the rest is 0.
    struct map_row {
        char const* what;
        char const* fen;
        char const* check;  // "" for none
        std::vector<std::pair<char const*, char const*>> marks;
    };
    std::vector<map_row> const rows = {
        {"a knight on e2 pinned by the rook on e8: the line is marked, no check",
         "4r2k/8/8/8/8/8/4N3/4K3 w - -",
         "",
         {{"e8", "e2 e3 e4 e5 e6 e7 e8"}}},
        {"without the knight the same line is a check, the king's square included",
         "4r2k/8/8/8/8/8/8/4K3 w - -",
         "e8",
         {{"e8", "e1 e2 e3 e4 e5 e6 e7 e8"}}},
        {"two own pieces on the line: nothing marked", "4r2k/8/8/8/4B3/8/4N3/4K3 w - -", "", {}},
        {"an enemy piece ends the ray: no pin or check", "4r2k/8/8/8/4n3/8/8/4K3 w - -", "", {}},
        {"a pawn on d3 does not attack e1", "7k/8/8/8/8/3p4/8/4K3 w - -", "", {}},
        {"pawn check", "7k/8/8/8/8/8/3p4/4K3 w - -", "d2", {{"d2", "e1 d2"}}},
        {"knight check", "7k/8/8/8/8/3n4/8/4K3 w - -", "d3", {{"d3", "e1 d3"}}},
        {"a knight plus a bishop give a double check",
         "7k/8/8/b7/8/3n4/8/4K3 w - -",
         "double",
         {{"double", "e1"}, {"d3", "d3"}, {"a5", "b4 c3 d2 a5"}}},
        {"a black king's map: a knight pinned on the long diagonal, a queen check on the h-file",
         "7k/6n1/8/8/8/8/8/B3K2Q b - -",
         "h1",
         {{"a1", "a1 b2 c3 d4 e5 f6 g7"}, {"h1", "h1 h2 h3 h4 h5 h6 h7 h8"}}},
    };
    auto const mark_of = [](std::string const& name) {
        return name == "double" ? double_check_mark : attacker_mark(sq(name.c_str()));
    };
    for (map_row const& r : rows) {
        SCOPED_TRACE(r.what);
        color side;
        position const p = position_from_fen(r.fen, side);
        check_map expected{};
        for (auto const& [mark, squares] : r.marks) {
            std::istringstream names(squares);
            for (std::string name; names >> name;) expected[sq(name.c_str())] = mark_of(mark);
        }
        check_map map;
        build_check_map(map, p, side);
        EXPECT_EQ(map.check(), *r.check ? mark_of(r.check) : 0);
        for (int s = 0; s < 64; ++s) EXPECT_EQ(map[s], expected[s]) << "square " << s;
    }
}

// Whole games, checked after every move against a recomputation. The final
// boards were confirmed with an independent engine.
TEST_F(Position, LongGamesKeepEveryIncrementalFieldExact) {
    struct case_row {
        const char* moves;
        const char* final_fen;
    };
    const case_row cases[] = {
        // En passant both ways, promotion capturing the h8 rook, black O-O-O,
        // white O-O, a black queen promotion captured back, rook captured on a1.
        {"e2e4 d7d5 e4e5 f7f5 e5f6 b8c6 f6g7 d8d6 g7h8q c8d7 g1f3 e8c8 f1e2 e7e5 e1g1 e5e4 d2d4 e4d3 h8h7 "
         "d3e2 "
         "b1c3 e2d1q f1d1 d6h2 g1h2 f8b4 d1d5 b4c3 b2c3 c6b4 c3b4 d8e8 d5d7 e8e1 h7g8 c8d7 c1e3 e1a1 a2a4 "
         "a7a6 "
         "a4a5 b7b5 a5b6 c7b6 b4b5 a6b5 e3b6 a1a2 g8g4 d7c6 b6d4 a2c2 g4e6 c6c7 d4e5 c7b7 e6d7 b7b6 e5d4 "
         "b6a6 "
         "d7c6 a6a5 f3e5 c2f2 c6b5",
         "8/8/8/kQ2N3/3B4/8/5rPK/8 b - -"},
        // White O-O-O and black O-O, king moves after castling, a black rook
        // promotion capturing a knight, queen trades.
        {"d2d4 g8f6 b1c3 e7e6 c1g5 f8e7 d1d2 e8g8 e1c1 d7d5 c1b1 c7c5 d4c5 e7c5 g5f6 d8f6 c3d5 e6d5 d2d5 "
         "g7g5 "
         "d5c5 g5g4 c5c7 g4g3 c7b8 g3h2 b8a8 h2g1r h1g1 f6f2 d1d8 f2g1 d8f8 g8f8 a8c8 f8e7 c8b7 e7f6 b7a7 "
         "g1g2 "
         "a7b7 g2e2 f1e2 f6e5 b7f7 e5d4 f7h7 d4e3 b1c1 e3e2 c1b1",
         "8/7Q/8/8/8/8/PPP1k3/1K6 b - -"},
        // Rooks returning to their corners, a bishop capturing the a1 rook,
        // en passant by white, a knight under-promotion captured by the king.
        {"h2h4 a7a5 h1h3 a8a6 h3h1 a6a8 b2b3 g7g6 b1c3 f8g7 c3d5 g7a1 c1b2 a1b2 g1f3 b2c1 d1c1 g8f6 c1a3 "
         "e8g8 "
         "a3e7 d8e7 d5e7 g8h8 e1d1 b8c6 e7c6 d7c6 g2g4 h8g8 g4g5 f6e4 d2d3 f7f5 g5f6 e4c3 d1d2 c3e4 d3e4 "
         "c8g4 "
         "f6f7 g8g7 d2e3 f8d8 f7f8n g7f8 h1g1 a5a4 b3a4 g4f3 e2f3 a8a4 g1g6 h7g6",
         "3r1k2/1pp5/2p3p1/8/r3P2P/4KP2/P1P2P2/5B2 w - -"},
    };
    for (auto const& row : cases) {
        game g;
        g.play(row.moves);
        EXPECT_EQ(position_to_fen(g.p, g.side), row.final_fen);
    }
}

}  // namespace
