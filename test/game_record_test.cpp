// Tests of the game record: moves on the record, the book gate, the mate
// memory and the forecast line.
#include "search/game_record.h"

#include <gtest/gtest.h>

#include <string>

#include "book/opening_book.h"
#include "scratch_directory.h"
#include "search/search.h"
#include "test_setup.h"

namespace {

class GameRecord : public ::testing::Test {
protected:
    static void SetUpTestSuite() { init_engine_tables(); }

    // A record begun at fen, counting plies from first_ply.
    static game_record record_at(std::string const& fen, int32_t first_ply = 0, bool book_allowed = false) {
        color side = white;
        position const p = position_from_fen(fen, side);
        game_record g;
        g.start(p, side, first_ply, book_allowed);
        return g;
    }

    // Plays a move given in coordinate form.
    static void play(game_record& g, std::string const& text) { g.play(legal_move(g.pos, g.side, text)); }
};

TEST_F(GameRecord, StartBeginsAFreshGame) {
    game_record g = record_at("4k3/8/8/8/8/8/4P3/4K2R b K - 0 1", 7, true);
    g.last_mate = 30995;
    g.seen.push(1);
    g.start(g.pos, black, 7, true);
    EXPECT_EQ(g.side, black);
    EXPECT_EQ(g.ply, 7);
    EXPECT_EQ(g.last_mate, 0);
    EXPECT_TRUE(g.in_book);
    EXPECT_EQ(g.seen.count, 0);
    EXPECT_EQ(g.seen.hashes[0], get_zobrist_hash(g.pos));
}

// Reversible moves extend the repetition history; a pawn move or a capture
// starts it again at the position reached.
TEST_F(GameRecord, PlayKeepsTheHistorySinceTheLastIrreversibleMove) {
    game_record g = record_at("r3k3/8/8/8/8/8/4P3/R3K3 w - - 0 1");
    play(g, "a1b1");
    play(g, "a8b8");
    EXPECT_EQ(g.ply, 2);
    EXPECT_EQ(g.side, white);
    ASSERT_EQ(g.seen.count, 2);
    EXPECT_EQ(g.seen.hashes[2], get_zobrist_hash(g.pos));

    struct {
        char const* move;
        int count_after;
    } const cases[] = {{"e2e3", 0}, {"b8b1", 0}, {"e1d2", 1}, {"b1b2", 2}, {"d2e1", 3}};
    for (auto const& c : cases) {
        play(g, c.move);
        EXPECT_EQ(g.seen.count, c.count_after) << c.move;
        EXPECT_EQ(g.seen.hashes[g.seen.count], get_zobrist_hash(g.pos)) << c.move;
    }
    EXPECT_EQ(g.ply, 7);
    EXPECT_EQ(g.side, black);
}

// The book answers only when it is ready (wanted and open), during the
// first 30 plies of a game begun from the starting position.
TEST_F(GameRecord, BookGate) {
    struct {
        char const* what;
        bool ready, from_start;
        int32_t ply;
        bool allowed;
    } const cases[] = {
        {"young game", true, true, 0, true},
        {"last book ply", true, true, 29, true},
        {"ply 30", true, true, 30, false},
        {"set-up position", true, false, 0, false},
        {"book switched off or not open", false, true, 0, false},
    };
    for (auto const& c : cases) {
        game_record g =
            record_at("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", c.ply, c.from_start);
        EXPECT_EQ(g.may_use_book(c.ready), c.allowed) << c.what;
    }
}

// Only a mate for the side that found it is kept as the score to beat;
// later results that are no mate leave it alone.
TEST_F(GameRecord, NoteResultRemembersTheLastMateFound) {
    game_record g = record_at("4k3/8/8/8/8/8/8/4K2R w K - 0 1");
    struct {
        int result;
        int16_t kept;
    } const cases[] = {{mate_threshold, 0},
                       {-(mate_score - 4), 0},
                       {mate_threshold + 1, mate_threshold + 1},
                       {250, mate_threshold + 1},
                       {mate_score - 3, mate_score - 3}};
    for (auto const& c : cases) {
        g.note_result(c.result);
        EXPECT_EQ(g.last_mate, c.kept) << c.result;
    }
}

// The base evaluation (middle-game and end-game values) is shown from the
// view of the side to move.
TEST_F(GameRecord, ForecastLineShowsTheBaseEvaluationOfTheSideToMove) {
    game_record g = record_at("4k3/8/8/8/8/8/8/R3K3 w - - 0 1");
    score const base = g.pos.base_eval;
    ASSERT_GT(base.mg(), 0);
    auto text = [](score s) { return std::to_string(s.mg()) + " " + std::to_string(s.eg()); };
    EXPECT_EQ(g.forecast_line(-12),
              "  ; Current base evaluation: " + text(base) + " centipawns, forecast -12");
    play(g, "a1a2");
    EXPECT_EQ(g.forecast_line(30999),
              "  ; Current base evaluation: " + text(-g.pos.base_eval) + " centipawns, forecast 30999");
}

}  // namespace
