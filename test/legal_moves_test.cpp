// Tests of legal move generation: list order, legality edge cases, the capture and
// non-capture lists, move-list capacity, validate_move, and random-game invariants.
#include "movegen/legal_moves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "board/fen.h"
#include "board/notation.h"
#include "eval/eval_values.h"
#include "movegen/move_parser.h"
#include "test_setup.h"

namespace {

using generator_fn = void (*)(position const&, color, move_info*&, check_map const&);

std::vector<move_info> run_generator(generator_fn gen, position const& p, color side, check_map const& map) {
    std::vector<move_info> list(max_legal_moves);
    move_info* cursor = list.data();
    gen(p, side, cursor, map);
    list.resize(size_t(cursor - list.data()));
    return list;
}

// The coordinate texts of the list, in list order, separated by blanks.
std::string coordinates(std::vector<move> const& moves) {
    std::string s;
    for (move const& m : moves) s += (s.empty() ? "" : " ") + move_to_coordinates(m);
    return s;
}

std::string sorted_coordinates(std::vector<move> const& moves) {
    std::vector<std::string> texts;
    for (move const& m : moves) texts.push_back(move_to_coordinates(m));
    std::sort(texts.begin(), texts.end());
    std::string s;
    for (std::string const& t : texts) s += (s.empty() ? "" : " ") + t;
    return s;
}

bool contains(std::vector<move> const& moves, move const& m) {
    return std::find(moves.begin(), moves.end(), m) != moves.end();
}

TEST(LegalMoves, StartPositionListIsInTheFixedOrder) {
    fen_position const s("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    EXPECT_EQ(coordinates(legal_moves(s.p, s.side)),
              "a2a3 a2a4 b2b3 b2b4 c2c3 c2c4 d2d3 d2d4 e2e3 e2e4 f2f3 f2f4 g2g3 g2g4 h2h3 h2h4 "
              "b1a3 b1c3 g1f3 g1h3");
    std::vector<move> const moves = legal_moves(s.p, s.side);
    EXPECT_EQ(moves[1].flags, move_flags::pawn_double_move);
    EXPECT_EQ(moves[0].flags, 0);
}

TEST(LegalMoves, PieceGroupsComeKingCastlingPawnsQueensRooksBishopsKnights) {
    // Kiwipete: every kind of move is available to white.
    fen_position const s("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -");
    EXPECT_EQ(coordinates(legal_moves(s.p, s.side)),
              "e1d1 e1f1 e1c1 e1g1 "
              "a2a3 a2a4 b2b3 g2h3 g2g3 g2g4 d5e6 d5d6 "
              "f3d3 f3e3 f3g3 f3h3 f3f4 f3g4 f3f5 f3h5 f3f6 "
              "a1b1 a1c1 a1d1 h1f1 h1g1 "
              "d2c1 d2e3 d2f4 d2g5 d2h6 e2d1 e2f1 e2d3 e2c4 e2b5 e2a6 "
              "c3b1 c3d1 c3a4 c3b5 e5d3 e5c4 e5g4 e5c6 e5g6 e5d7 e5f7");
}

// Each case: a position and the exact set of legal moves.
struct legality_case {
    char const* what;
    char const* fen;
    char const* moves;  // sorted coordinate texts
};

TEST(LegalMoves, LegalityEdgeCases) {
    legality_case const cases[] = {
        {"double check: king moves only, no castling", "1k2r3/8/8/8/8/3n4/8/R3K2R w KQ - 0 1",
         "e1d1 e1d2 e1f1"},
        {"a pinned rook moves along the pin ray and may take the pinner", "4k3/4r3/8/8/8/8/4R3/4K3 w - - 0 1",
         "e1d1 e1d2 e1f1 e1f2 e2e3 e2e4 e2e5 e2e6 e2e7"},
        {"a bishop pinned on a file cannot move", "4k3/4r3/8/8/8/8/4B3/4K3 w - - 0 1", "e1d1 e1d2 e1f1 e1f2"},
        {"a pinned knight does not block a check; the king does not retreat along the checking line",
         "4k3/8/8/8/1b6/8/3N4/4K2r w - - 0 1", "e1e2 e1f2"},
        {"a knight check is answered by king moves or by taking the knight",
         "4k3/8/8/8/8/3n4/8/1B2K3 w - - 0 1", "b1d3 e1d1 e1d2 e1e2 e1f1"},
        {"a check by a pawn that just double-stepped can be answered en passant",
         "8/8/8/2k5/3Pp3/8/8/4K3 b - d3 0 1", "c5b4 c5b5 c5b6 c5c4 c5c6 c5d4 c5d5 c5d6 e4d3"},
        {"en passant exposing the king along the rank", "8/8/8/KPp4r/8/8/8/7k w - c6 0 1",
         "a5a4 a5a6 a5b6 b5b6"},
        {"en passant with a piece between the pawns and the rook", "8/8/8/KPp1N2r/8/8/8/7k w - c6 0 1",
         "a5a4 a5a6 a5b6 b5b6 b5c6 e5c4 e5c6 e5d3 e5d7 e5f3 e5f7 e5g4 e5g6"},
        {"en passant with a piece between the king and the pawns", "8/8/8/KNPp3r/8/8/8/7k w - d6 0 1",
         "a5a4 a5a6 a5b4 a5b6 b5a3 b5a7 b5c3 b5c7 b5d4 b5d6 c5c6 c5d6"},
        {"en passant exposing the king along a diagonal through the captured pawn",
         "8/k7/8/8/3Pp3/8/8/6BK b - d3 0 1", "a7a6 a7a8 a7b6 a7b7 a7b8 e4e3"},
        {"en passant with that diagonal blocked", "8/k7/8/2n5/3Pp3/8/8/6BK b - d3 0 1",
         "a7a6 a7a8 a7b6 a7b7 a7b8 c5a4 c5a6 c5b3 c5b7 c5d3 c5d7 c5e6 e4d3 e4e3"},
        {"castling: the passed square must be safe, the b square only empty",
         "4k3/8/8/8/8/n7/6b1/R3K2R w KQ - 0 1",
         "a1a2 a1a3 a1b1 a1c1 a1d1 e1c1 e1d1 e1d2 e1e2 e1f2 h1f1 h1g1 h1h2 h1h3 h1h4 h1h5 h1h6 h1h7 h1h8"},
        {"no castling out of check", "4k3/8/8/8/8/8/4r3/R3K2R w KQ - 0 1", "e1d1 e1e2 e1f1"},
        {"the king keeps away from the enemy king", "8/8/8/8/8/3k4/8/4K3 w - - 0 1", "e1d1 e1f1 e1f2"},
    };
    for (legality_case const& c : cases) {
        SCOPED_TRACE(c.what);
        fen_position const s(c.fen);
        EXPECT_EQ(sorted_coordinates(legal_moves(s.p, s.side)), c.moves);
    }
}

TEST(LegalMoves, PromotionsComeQueenRookBishopKnight) {
    fen_position const s("1n2k3/P7/8/8/8/8/8/4K3 w - - 0 1");
    std::vector<move> const moves = legal_moves(s.p, s.side);
    EXPECT_EQ(coordinates(moves), "e1d1 e1f1 e1d2 e1e2 e1f2 a7b8q a7b8r a7b8b a7b8n a7a8q a7a8r a7a8b a7a8n");
    EXPECT_EQ(moves[5].captured_piece, knight);
    EXPECT_EQ(moves[5].piece, pawn);
    EXPECT_EQ(moves[9].captured_piece, none);
}

TEST(LegalMoves, EnPassantMoveRecord) {
    fen_position const s("8/8/8/2k5/3Pp3/8/8/4K3 b - d3 0 1");
    std::vector<move> const moves = legal_moves(s.p, s.side);
    move const& ep = moves.back();
    EXPECT_EQ(move_to_coordinates(ep), "e4d3");
    EXPECT_EQ(ep.flags, move_flags::enpassant);
    EXPECT_EQ(ep.piece, pawn);
    EXPECT_EQ(ep.captured_piece, pawn);
}

TEST(LegalMoves, IsSquareAttackedTreatsTheVacatedSquareAsEmpty) {
    fen_position const s("4k3/8/8/8/8/8/8/r3K3 w - - 0 1");
    EXPECT_FALSE(is_square_attacked(s.p, white, 5, 0));  // f1: the king on e1 shields it
    EXPECT_TRUE(is_square_attacked(s.p, white, 5, 4));   // with e1 vacated the rook reaches f1
    EXPECT_FALSE(is_square_attacked(s.p, white, 13, 4));
}

// A crowded position with more legal moves than the customary 200-entry lists
// hold (checked against another engine): whole-position lists must take them all.
TEST(LegalMoves, CrowdedPositionFitsTheMoveLists) {
    fen_position const s("Q1Q1QQrk/2Q3pp/1Q4QQ/3Q3Q/Q6Q/Q1Q4Q/4Q2Q/KQQ2QQQ w - - 0 1");
    std::vector<move_info> list(max_legal_moves + 8);
    move_info* cursor = list.data();
    generate_legal_moves(s.p, s.side, cursor, s.map);
    int const count = int(cursor - list.data());
    EXPECT_EQ(count, 244);
    EXPECT_LE(count, max_legal_moves);
    for (int i = 0; i < count; ++i) {
        move const& m = list[size_t(i)].mv;
        EXPECT_TRUE(is_valid_move(s.p, m, s.side)) << i;
        move parsed;
        ASSERT_TRUE(parse_move(s.p, s.side, move_to_coordinates(m), parsed, false)) << i;
        EXPECT_EQ(parsed, m) << i;
    }
}

// The early-stopping test for a quiet move agrees with the full list: no
// move at all (stalemate), only a capture (the king must take the checking
// queen), the stalemated king with a knight that can move, and an opening.
TEST(LegalMoves, HasLegalNonCaptureMatchesTheList) {
    struct test_case {
        char const* fen;
        bool expected;
    };
    test_case const cases[] = {
        {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", false},
        {"7k/6Q1/8/5K2/8/8/8/8 b - - 0 1", false},
        {"7k/5Q2/6K1/8/8/8/8/n7 b - - 0 1", true},
        {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1", true},
    };
    for (test_case const& c : cases) {
        SCOPED_TRACE(c.fen);
        fen_position const s(c.fen);
        std::vector<move_info> scratch(max_legal_moves);
        EXPECT_EQ(has_legal_non_capture(s.p, s.side, scratch.data(), s.map), c.expected);
        EXPECT_EQ(run_generator(generate_non_captures, s.p, s.side, s.map).empty(), !c.expected);
    }
}

// In every generated list the captures list and the non-captures list are
// the full list split in two with the order kept; capture sort values follow
// the most-valuable-victim rule.
void expect_split_lists(position const& p, color side, check_map const& map) {
    std::vector<move_info> const all = run_generator(generate_legal_moves, p, side, map);
    std::vector<move_info> const captures = run_generator(generate_captures, p, side, map);
    std::vector<move_info> const quiet = run_generator(generate_non_captures, p, side, map);
    std::vector<move> expected_captures, expected_quiet, got_captures, got_quiet;
    for (move_info const& mi : all) (is_capture(mi.mv) ? expected_captures : expected_quiet).push_back(mi.mv);
    int16_t const* values = eval_values.mg_material_values;
    for (move_info const& mi : captures) {
        got_captures.push_back(mi.mv);
        int const expected_value = (mi.mv.flags & move_flags::enpassant)
                                       ? values[pawn] * 31
                                       : values[mi.mv.captured_piece] * 32 - values[mi.mv.piece];
        EXPECT_EQ(mi.sort_value, expected_value) << move_to_string(mi.mv);
    }
    for (move_info const& mi : quiet) got_quiet.push_back(mi.mv);
    EXPECT_EQ(coordinates(got_captures), coordinates(expected_captures));
    EXPECT_EQ(got_captures, expected_captures);
    EXPECT_EQ(got_quiet, expected_quiet);
}

// Rank of a piece in the list order; castling shares the king's rank.
int group_of(move const& m) {
    static int const group[7] = {-1, 1, 5, 4, 3, 2, 0};
    return group[m.piece];
}

// The order rules of a whole list: groups in order, sources ascending within
// a group, and for one source targets ascending (promotions of one target
// together, queen first; castling after the king's ordinary moves).
void expect_list_order(std::vector<move> const& moves) {
    for (size_t i = 1; i < moves.size(); ++i) {
        move const& a = moves[i - 1];
        move const& b = moves[i];
        SCOPED_TRACE(move_to_string(a) + " before " + move_to_string(b));
        ASSERT_LE(group_of(a), group_of(b));
        if (group_of(a) != group_of(b)) continue;
        bool const a_castles = (a.flags & move_flags::castle) != 0,
                   b_castles = (b.flags & move_flags::castle) != 0;
        if (a_castles || b_castles) {
            ASSERT_FALSE(a_castles && !b_castles);
            if (a_castles) {
                ASSERT_LT(a.target, b.target);
            }
            continue;
        }
        ASSERT_LE(a.source, b.source);
        if (a.source != b.source) continue;
        if (a.piece == pawn && a.target == b.target) {
            ASSERT_EQ(promotion_piece(a), promotion_piece(b) + 1);
        } else if (a.piece == pawn) {
            // Per pawn: captures (ascending), en passant, push, double push.
            bool const a_diagonal = file_of(a.target) != file_of(a.source);
            bool const b_diagonal = file_of(b.target) != file_of(b.source);
            ASSERT_FALSE(!a_diagonal && b_diagonal);
            if (a_diagonal && b_diagonal) {
                ASSERT_TRUE((b.flags & move_flags::enpassant) || a.target < b.target);
            }
            if (!a_diagonal && !b_diagonal) {
                ASSERT_TRUE(b.flags & move_flags::pawn_double_move);
            }
        } else {
            ASSERT_LT(a.target, b.target);
        }
    }
}

// Whether m checks, found by playing it out.
bool move_checks(position const& p, color side, move const& m) {
    position child = p;
    apply_move(child, m, side);
    check_map map;
    build_check_map(map, child, opponent(side));
    return map.in_check();
}

// The checks the fast test must see: by the moved piece, uncovered by it, by
// a promoted piece, by the rook of a castling move, uncovered by both pawns of
// an en-passant capture; and moves along the line of their own slider that
// uncover nothing.
TEST(LegalMoves, GivesCheckFindsDirectAndUncoveredChecks) {
    init_engine_tables();
    struct test_case {
        char const* fen;
        char const* checks;  // every checking move, sorted coordinates
    };
    test_case const cases[] = {
        {"4k3/8/8/8/4N3/8/8/4K3 w - - 0 1", "e4d6 e4f6"},
        {"4k3/8/8/4N3/8/8/8/4R1K1 w - - 0 1", "e5c4 e5c6 e5d3 e5d7 e5f3 e5f7 e5g4 e5g6"},
        {"1k6/4P3/8/8/8/8/8/K7 w - - 0 1", "e7e8q e7e8r"},
        {"3k4/8/8/8/8/8/8/R3K3 w Q - 0 1", "a1a8 a1d1 e1c1"},
        {"8/8/8/K2pP2q/8/8/8/7k w - d6 0 1", ""},
        {"8/8/8/k2pP2Q/8/8/8/7K w - d6 0 1", "e5d6"},
    };
    for (test_case const& c : cases) {
        SCOPED_TRACE(c.fen);
        fen_position const s(c.fen);
        std::vector<move> checking;
        for (move const& m : legal_moves(s.p, s.side)) {
            EXPECT_EQ(gives_check(s.p, s.side, m), move_checks(s.p, s.side, m)) << move_to_string(m);
            if (gives_check(s.p, s.side, m)) checking.push_back(m);
        }
        EXPECT_EQ(sorted_coordinates(checking), c.checks);
    }
}

// Random games from the start position and from a few set-up positions: after
// every move the incremental fields and the hash match a recomputation; every
// generated move passes validate_move and gives_check agrees with playing it
// out; moves of a sibling position pass it
// exactly when they are legal here; the split lists and the order hold.
TEST(LegalMoves, RandomGamesKeepEveryInvariant) {
    init_engine_tables();
    char const* const starts[] = {
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -",
        "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    };
    std::mt19937 rng(12345);
    int const games = 300;
    long sibling_checks = 0;
    for (int game = 0; game < games; ++game) {
        fen_position s(starts[game % 4]);
        uint64_t hash = get_zobrist_hash(s.p);
        for (int ply = 0; ply < 160; ++ply) {
            SCOPED_TRACE(position_to_fen(s.p, s.side));
            check_map map;
            build_check_map(map, s.p, s.side);
            std::vector<move> const moves = legal_moves(s.p, s.side);
            if (moves.empty()) break;
            expect_list_order(moves);
            expect_split_lists(s.p, s.side, map);
            for (move const& m : moves) {
                ASSERT_TRUE(validate_move(s.p, s.side, m, map)) << move_to_string(m);
                ASSERT_EQ(gives_check(s.p, s.side, m), move_checks(s.p, s.side, m)) << move_to_string(m);
            }

            move const chosen = moves[rng() % moves.size()];
            move const other = moves[rng() % moves.size()];
            color const next = opponent(s.side);
            // A sibling of the position after `chosen`: its moves were legal in
            // a position with the same side to move.
            position sibling = s.p;
            apply_move(sibling, other, s.side);
            apply_and_check(s.p, hash, chosen, s.side);
            s.side = next;
            check_map next_map;
            build_check_map(next_map, s.p, next);
            std::vector<move> const here = legal_moves(s.p, next);
            for (move const& m : legal_moves(sibling, next)) {
                ASSERT_EQ(validate_move(s.p, next, m, next_map), contains(here, m)) << move_to_string(m);
                ++sibling_checks;
            }
            if (::testing::Test::HasFailure()) return;
        }
    }
    EXPECT_GT(sibling_checks, 100000);
}

}  // namespace

// A table entry of another position that met this one's key brings a move
// record that may not be a move at all here: legal moves with one field
// changed must pass validate_move exactly when the changed record is a legal
// move of the position.
TEST(LegalMoves, AlteredMoveRecordsPassValidationOnlyWhenLegal) {
    init_engine_tables();
    char const* const fens[] = {
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
        "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -",
        "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6",
    };
    std::mt19937 rng(99);
    for (char const* fen : fens) {
        SCOPED_TRACE(fen);
        fen_position s(fen);
        check_map map;
        build_check_map(map, s.p, s.side);
        std::vector<move> const legal = legal_moves(s.p, s.side);
        for (int i = 0; i < 20000; ++i) {
            move m = legal[rng() % legal.size()];
            switch (rng() % 5) {
                case 0:
                    m.target = uint8_t(rng() % 64);
                    break;
                case 1:
                    m.source = uint8_t(rng() % 64);
                    break;
                case 2:
                    m.flags = uint8_t(rng() % 64);
                    break;
                case 3:
                    m.piece = int32_t(rng() % 7);
                    break;
                default:
                    m.captured_piece = int32_t(rng() % 7);
                    break;
            }
            ASSERT_EQ(validate_move(s.p, s.side, m, map), contains(legal, m))
                << move_to_string(m) << " flags " << int(m.flags) << " piece " << m.piece << " captured "
                << m.captured_piece;
        }
    }
}
