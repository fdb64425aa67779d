// Tests of move notation: reading moves in every accepted form, the error replies, and move printing.
#include "board/notation.h"

#include <gtest/gtest.h>

#include <iostream>
#include <random>
#include <sstream>
#include <string>

#include "board/fen.h"
#include "movegen/move_parser.h"
#include "test_setup.h"
#include "text_helpers.h"

namespace {

constexpr char const* start_fen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
constexpr char const* two_knights_fen = "4k3/8/8/8/8/5N2/8/1N2K3 w - - 0 1";
constexpr char const* promotion_fen = "k7/4P3/8/8/8/8/8/4K3 w - - 0 1";
constexpr char const* capture_promotion_fen = "1n2k3/P7/8/8/8/8/8/4K3 w - - 0 1";
constexpr char const* castling_fen = "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1";
constexpr char const* castling_black_fen = "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1";
constexpr char const* en_passant_fen = "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1";

// How a text reads: the coordinate form of the one move it names, or the
// beginning of the error reply.
struct parse_case {
    char const* fen;
    char const* text;
    char const* expected;
};

TEST(Notation, ParseMoveReadsEveryForm) {
    init_engine_tables();
    parse_case const cases[] = {
        {start_fen, "e4", "e2e4"},
        {start_fen, "e2e4", "e2e4"},
        {start_fen, "e2-e4", "e2e4"},
        {start_fen, "e4+", "e2e4"},
        {start_fen, "Pe4", "Error (unknown command): Pe4"},
        {start_fen, "Nf3", "g1f3"},
        {start_fen, "Ng1f3", "g1f3"},
        {start_fen, "Ng1-f3", "g1f3"},
        {start_fen, "g1f3", "g1f3"},
        {start_fen, "Nxf3", "Illegal move (not valid): Nxf3"},
        {start_fen, "e2-", "Illegal move (ambigious): e2-"},
        {start_fen, "e2e4e5", "Error (unknown command): e2e4e5"},
        {start_fen, "e2xx", "Error (unknown command): e2xx"},
        {start_fen, "", "Error (unknown command): "},
        {start_fen, "O-O", "Illegal move (not valid): O-O"},
        {start_fen, "Qe8=Q", "Error (unknown command): Qe8=Q"},
        {two_knights_fen, "Nd2", "Illegal move (ambigious): Nd2"},
        {two_knights_fen, "Nbd2", "b1d2"},
        {two_knights_fen, "N1d2", "b1d2"},
        {two_knights_fen, "Nfd2", "f3d2"},
        {two_knights_fen, "N3d2", "f3d2"},
        {promotion_fen, "e8", "Illegal move (ambigious): e8"},
        {promotion_fen, "e7e8", "Illegal move (ambigious): e7e8"},
        {promotion_fen, "e8Q", "e7e8q"},
        {promotion_fen, "e8=Q", "e7e8q"},
        {promotion_fen, "e8q", "e7e8q"},
        {promotion_fen, "e8=R", "e7e8r"},
        {promotion_fen, "e8N", "e7e8n"},
        {promotion_fen, "e8=b", "e7e8b"},
        {promotion_fen, "e7e8q", "e7e8q"},
        {promotion_fen, "e7e8b", "e7e8b"},
        {capture_promotion_fen, "a7b8b", "a7b8b"},
        {capture_promotion_fen, "axb8=N", "a7b8n"},
        {capture_promotion_fen, "axb8", "Illegal move (ambigious): axb8"},
        {castling_fen, "O-O", "e1g1"},
        {castling_fen, "O-O+", "e1g1"},
        {castling_fen, "0-0", "e1g1"},
        {castling_fen, "O-O-O", "e1c1"},
        {castling_fen, "0-0-0#", "e1c1"},
        {castling_fen, "e1g1", "e1g1"},
        {castling_fen, "Kg1", "e1g1"},
        {castling_fen, "o-o", "Error (unknown command): o-o"},
        {castling_black_fen, "O-O-O", "e8c8"},
        {en_passant_fen, "exd6", "e5d6"},
        {en_passant_fen, "ed6", "e5d6"},
        // A separator alone names no square: never a move, even when only
        // one pawn capture (or one knight move) exists.
        {en_passant_fen, "x", "Error (unknown command): x"},
        {en_passant_fen, "-", "Error (unknown command): -"},
        {start_fen, "N-", "Error (unknown command): N-"},
    };
    for (parse_case const& c : cases) {
        SCOPED_TRACE(std::string(c.fen) + " / " + c.text);
        position p;
        color side;
        ASSERT_TRUE(parse_fen(c.fen, p, side));
        move m;
        std::string reply;
        bool ok;
        {
            stream_capture out(std::cout);
            stream_capture err(std::cerr);
            ok = parse_move(p, side, c.text, m, true);
            reply = out.text();
        }
        if (ok) {
            EXPECT_EQ(move_to_coordinates(m), c.expected);
            EXPECT_EQ(reply, "");
        } else {
            EXPECT_EQ(reply, std::string(c.expected) + "\n");
        }
    }
}

TEST(Notation, ParsedMovesCarryTheirFlags) {
    init_engine_tables();
    position p;
    color side;
    move m;
    ASSERT_TRUE(parse_fen(en_passant_fen, p, side));
    ASSERT_TRUE(parse_move(p, side, "exd6", m, false));
    EXPECT_EQ(m.flags, move_flags::enpassant);
    EXPECT_EQ(m.captured_piece, pawn);
    ASSERT_TRUE(parse_fen(castling_fen, p, side));
    ASSERT_TRUE(parse_move(p, side, "0-0", m, false));
    EXPECT_EQ(m.flags, move_flags::castle);
    EXPECT_EQ(m.piece, king);
    ASSERT_TRUE(parse_fen(start_fen, p, side));
    ASSERT_TRUE(parse_move(p, side, "e4", m, false));
    EXPECT_EQ(m.flags, move_flags::pawn_double_move);
}

// The error replies go to standard output, their details to standard error,
// and nothing at all is printed when errors are not wanted.
TEST(Notation, ErrorDetails) {
    init_engine_tables();
    struct detail_case {
        char const* fen;
        char const* text;
        char const* out;
        char const* err;
    } const cases[] = {
        {start_fen, "Nxf3", "Illegal move (not valid): Nxf3\n",
         "Parsed: target_file=f target_rank=2 capture=1\n"},
        {start_fen, "e7e8=Q", "Illegal move (not valid): e7e8=Q\n",
         "Parsed: source_file=e source_rank=6 target_file=e target_rank=7 promotion=5\n capture=0\n"},
        {two_knights_fen, "Nd2", "Illegal move (ambigious): Nd2\n", "Candiates:\nNb1-d2  \nNf3-d2  \n"},
        {start_fen, "Pe4", "Error (unknown command): Pe4\n", ""},
    };
    for (detail_case const& c : cases) {
        SCOPED_TRACE(c.text);
        position p;
        color side;
        ASSERT_TRUE(parse_fen(c.fen, p, side));
        move m;
        for (bool print : {true, false}) {
            stream_capture out(std::cout);
            stream_capture err(std::cerr);
            EXPECT_FALSE(parse_move(p, side, c.text, m, print));
            EXPECT_EQ(out.text(), print ? c.out : "");
            EXPECT_EQ(err.text(), print ? c.err : "");
        }
    }
}

TEST(Notation, IsValidMoveComparesEveryField) {
    init_engine_tables();
    position p;
    color side;
    ASSERT_TRUE(parse_fen(en_passant_fen, p, side));
    move ep;
    ASSERT_TRUE(parse_move(p, side, "exd6", ep, false));
    EXPECT_TRUE(is_valid_move(p, ep, side));
    move wrong = ep;
    wrong.captured_piece = none;
    EXPECT_FALSE(is_valid_move(p, wrong, side));
    wrong = ep;
    wrong.flags = 0;
    EXPECT_FALSE(is_valid_move(p, wrong, side));
    EXPECT_FALSE(is_valid_move(p, ep, black));
}

// Any text either names one legal move or is rejected; nothing is printed
// without print_errors.
TEST(Notation, RandomTextsGiveLegalMovesOrErrors) {
    init_engine_tables();
    char const alphabet[] = "abcdefgh12345678xX:-=+#NBRQKPOo0qrnb ";
    std::mt19937 rng(7);
    for (char const* fen : {start_fen, promotion_fen, capture_promotion_fen, castling_fen, en_passant_fen}) {
        position p;
        color side;
        ASSERT_TRUE(parse_fen(fen, p, side));
        for (int i = 0; i < 20000; ++i) {
            std::string text(rng() % 8, ' ');
            for (char& ch : text) ch = alphabet[rng() % (sizeof alphabet - 1)];
            move m;
            stream_capture out(std::cout);
            stream_capture err(std::cerr);
            if (parse_move(p, side, text, m, false)) {
                EXPECT_TRUE(is_valid_move(p, m, side)) << text;
            }
            EXPECT_EQ(out.text() + err.text(), "") << text;
        }
    }
}

move make(uint8_t flags, int piece, int from, int to, int captured) {
    move m;
    m.flags = flags;
    m.piece = piece;
    m.source = uint8_t(from);
    m.target = uint8_t(to);
    m.captured_piece = captured;
    return m;
}

TEST(Notation, MovePrinting) {
    struct print_case {
        move m;
        char const* long_form;
        char const* coordinates;
    } const cases[] = {
        {make(move_flags::pawn_double_move, pawn, 12, 28, none), " e2-e4  ", "e2e4"},
        {make(0, knight, 6, 21, pawn), "Ng1xf3  ", "g1f3"},
        {make(promotion_flag(queen), pawn, 52, 59, rook), " e7xd8=Q", "e7d8q"},
        {make(promotion_flag(knight), pawn, 49, 56, rook), " b7xa8=N", "b7a8n"},
        {make(promotion_flag(bishop), pawn, 52, 60, none), " e7-e8=B", "e7e8b"},
        {make(promotion_flag(rook), pawn, 11, 3, none), " d2-d1=R", "d2d1r"},
        {make(move_flags::castle, king, 4, 6, none), "   O-O  ", "e1g1"},
        {make(move_flags::castle, king, 60, 58, none), " O-O-O  ", "e8c8"},
        {make(0, king, 60, 59, queen), "Ke8xd8  ", "e8d8"},
        {make(move_flags::enpassant, pawn, 36, 43, pawn), " e5xd6  ", "e5d6"},
    };
    for (print_case const& c : cases) {
        EXPECT_EQ(move_to_string(c.m), c.long_form);
        EXPECT_EQ(move_to_coordinates(c.m), c.coordinates);
    }
}

}  // namespace
