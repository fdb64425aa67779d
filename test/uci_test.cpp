// Tests of the UCI front end: the protocol against a recording engine, the info
// texts, and scripted sessions with the real program over pipes.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "board/fen.h"
#include "board/notation.h"
#include "board/position.h"
#include "board/zobrist.h"
#include "book/opening_book.h"
#include "engine_process.h"
#include "movegen/legal_moves.h"
#include "scratch_directory.h"
#include "test_setup.h"
#include "text_helpers.h"
#include "uci/minimalistic_uci_protocol.h"
#include "uci/pv_text.h"
#include "uci/zanthor_uci.h"

using namespace zanthor::uci;

namespace {

// ---------------------------------------------------------------------------
// The protocol against an engine that only records what it is asked.

std::string mode_text(calculate_mode mode) { return mode == infinite ? "infinite" : "timed"; }

class recording_engine : public engine_interface {
public:
    std::vector<std::string> calls;
    time_info last_times;

    void new_game() override { calls.push_back("new_game"); }
    void set_position(std::string const& fen) override { calls.push_back("set_position[" + fen + "]"); }
    void make_moves(std::string const& moves) override { calls.push_back("make_moves[" + moves + "]"); }
    void calculate(calculate_mode mode, time_info const& times) override {
        calls.push_back("calculate " + mode_text(mode));
        last_times = times;
    }
    void stop() override { calls.push_back("stop"); }
    void quit() override { calls.push_back("quit"); }
    std::string name() override { return "Zanthor"; }
    std::string author() override { return "Ambrevin"; }
};

class UciProtocol : public testing::Test {
protected:
    std::ostringstream out;
    std::ostringstream err;
    recording_engine engine;
    minimalistic_uci_protocol protocol{out, err};

    void SetUp() override { protocol.set_callbacks(&engine); }
    void connect() {
        protocol.handle_command("uci");
        out.str("");
    }
};

TEST_F(UciProtocol, HandshakeAnswersNameAuthorAndUciok) {
    EXPECT_FALSE(protocol.is_connected());
    protocol.handle_command("uci");
    EXPECT_EQ(out.str(), "id name Zanthor\nid author Ambrevin\nuciok\n");
    EXPECT_TRUE(protocol.is_connected());
    EXPECT_TRUE(engine.calls.empty());
}

TEST_F(UciProtocol, BeforeTheHandshakeOnlyUciIsUnderstood) {
    for (std::string line :
         {"isready", "go wtime 1000", "position startpos", "quit", "stop", " uci", "uci ", "UCI"}) {
        SCOPED_TRACE(line);
        err.str("");
        protocol.handle_command(line);
        EXPECT_EQ(err.str(), "unknown command when not connected: " + line + "\n");
        EXPECT_EQ(out.str(), "");
        EXPECT_TRUE(engine.calls.empty());
        EXPECT_FALSE(protocol.is_connected());
    }
}

TEST_F(UciProtocol, ConnectedCommandTableComparesWholeLines) {
    struct row {
        std::string line;
        std::string reply;   // standard output
        std::string report;  // standard error
        std::vector<std::string> calls;
    };
    std::vector<row> const rows = {
        {"isready", "readyok\n", "", {}},
        {"stop", "", "", {"stop"}},
        {"ucinewgame", "", "", {"new_game"}},
        {"uci", "", "unknown command when connected: uci\n", {}},
        {"go", "", "unknown command when connected: go\n", {}},
        {"position", "", "unknown command when connected: position\n", {}},
        {"isready ", "", "unknown command when connected: isready \n", {}},
        {"Stop", "", "unknown command when connected: Stop\n", {}},
        {"setoption name Hash value 16",
         "",
         "unknown command when connected: setoption name Hash value 16\n",
         {}},
        {"ponderhit", "", "unknown command when connected: ponderhit\n", {}},
        {"", "", "unknown command when connected: \n", {}},
    };
    connect();
    for (row const& r : rows) {
        SCOPED_TRACE("line '" + r.line + "'");
        out.str("");
        err.str("");
        engine.calls.clear();
        protocol.handle_command(r.line);
        EXPECT_EQ(out.str(), r.reply);
        EXPECT_EQ(err.str(), r.report);
        EXPECT_EQ(engine.calls, r.calls);
        EXPECT_TRUE(protocol.is_connected());
    }
}

TEST_F(UciProtocol, QuitDisconnectsUntilTheNextUci) {
    connect();
    protocol.handle_command("quit");
    EXPECT_EQ(engine.calls, std::vector<std::string>{"quit"});
    EXPECT_FALSE(protocol.is_connected());
    protocol.handle_command("isready");
    EXPECT_EQ(err.str(), "unknown command when not connected: isready\n");
    EXPECT_EQ(out.str(), "");
    protocol.handle_command("uci");
    EXPECT_EQ(out.str(), "id name Zanthor\nid author Ambrevin\nuciok\n");
    EXPECT_TRUE(protocol.is_connected());
}

TEST_F(UciProtocol, PositionCommandsHandOnFenTextAndMoves) {
    std::string const fen = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1";
    struct row {
        std::string line;
        std::vector<std::string> calls;
        std::string report;
    };
    std::vector<row> const rows = {
        {"position startpos moves e2e4 e7e5", {"set_position[]", "make_moves[e2e4 e7e5]"}, ""},
        {"position startpos", {"set_position[]"}, ""},
        {"position startpos moves", {"set_position[]"}, ""},
        {"position startpos moves ", {"set_position[]", "make_moves[]"}, ""},
        {"position fen " + fen + " moves e7e5", {"set_position[" + fen + " ]", "make_moves[e7e5]"}, ""},
        {"position fen " + fen, {"set_position[" + fen + "]"}, ""},
        {"position foo moves e2e4",
         {"make_moves[e2e4]"},
         "unknown parameter with position command: foo moves e2e4\n"},
        {"position ", {}, "unknown parameter with position command: \n"},
        // No FEN text at all: refused like an unreadable FEN, never taken
        // as the empty text that names the starting position.
        {"position fen", {}, "failed to set position\n"},
        {"position fen ", {}, "failed to set position\n"},
        {"position fen moves e2e4", {"make_moves[e2e4]"}, "failed to set position\n"},
        {"position fenmoves e2e4", {"make_moves[e2e4]"}, "failed to set position\n"},
    };
    connect();
    for (row const& r : rows) {
        SCOPED_TRACE("line '" + r.line + "'");
        err.str("");
        engine.calls.clear();
        protocol.handle_command(r.line);
        EXPECT_EQ(engine.calls, r.calls);
        EXPECT_EQ(err.str(), r.report);
        EXPECT_EQ(out.str(), "");
    }
}

TEST_F(UciProtocol, GoReadsOnlyTheFourClocksAndInfinite) {
    constexpr duration ms = 1000;
    constexpr int64_t largest_ms = std::numeric_limits<int64_t>::max() / 1000;
    struct row {
        std::string args;
        calculate_mode mode;
        duration wtime, btime, winc, binc;
    };
    std::vector<row> const rows = {
        {"wtime 60000 btime 59000 winc 1000 binc 900", timed, 60000 * ms, 59000 * ms, 1000 * ms, 900 * ms},
        {"movetime 500", timed, 0, 0, 0, 0},
        {"ponder wtime 1000", timed, 1000 * ms, 0, 0, 0},
        {"movestogo 20 btime 700", timed, 0, 700 * ms, 0, 0},
        {"infinite", infinite, 0, 0, 0, 0},
        {"wtime 1000 infinite", infinite, 1000 * ms, 0, 0, 0},
        {"", timed, 0, 0, 0, 0},
        {"wtime -300 btime 5", timed, -300 * ms, 5 * ms, 0, 0},
        // An unreadable value counts as 0 and ends the reading.
        {"wtime x btime 1000", timed, 0, 0, 0, 0},
        {"btime 500 wtime", timed, 0, 500 * ms, 0, 0},
        {"wtime 99999999999999999999 btime 10", timed, 0, 0, 0, 0},
        // Values too large for microseconds are clamped, never wrapped.
        {"wtime 9223372036854775000", timed, largest_ms * ms, 0, 0, 0},
    };
    connect();
    for (row const& r : rows) {
        SCOPED_TRACE("go " + r.args);
        engine.calls.clear();
        protocol.handle_command("go " + r.args);
        ASSERT_EQ(engine.calls, std::vector<std::string>{"calculate " + mode_text(r.mode)});
        EXPECT_EQ(engine.last_times.time[white], r.wtime);
        EXPECT_EQ(engine.last_times.time[black], r.btime);
        EXPECT_EQ(engine.last_times.increment[white], r.winc);
        EXPECT_EQ(engine.last_times.increment[black], r.binc);
    }
}

TEST_F(UciProtocol, ReplyLinesFromSeveralThreadsNeverMix) {
    connect();
    info_list const info = {{"depth", "7"}, {"score cp", "12"}, {"pv", "e2e4 e7e5 "}};
    auto writer = [&](int kind) {
        for (int i = 0; i < 2000; ++i) {
            if (kind == 0) protocol.tell_best_move("e2e4");
            if (kind == 1) protocol.tell_best_move("a7a8n");
            if (kind == 2) protocol.tell_info(info);
        }
    };
    std::thread a(writer, 0), b(writer, 1), c(writer, 2);
    for (int i = 0; i < 2000; ++i) protocol.handle_command("isready");
    a.join();
    b.join();
    c.join();
    std::istringstream lines(out.str());
    std::string line;
    int counts[4] = {0, 0, 0, 0};
    while (std::getline(lines, line)) {
        if (line == "bestmove e2e4")
            ++counts[0];
        else if (line == "bestmove a7a8n")
            ++counts[1];
        else if (line == "info depth 7 score cp 12 pv e2e4 e7e5  ")
            ++counts[2];
        else if (line == "readyok")
            ++counts[3];
        else
            ADD_FAILURE() << "mixed line: '" << line << "'";
    }
    for (int count : counts) EXPECT_EQ(count, 2000);
}

// ---------------------------------------------------------------------------
// Info texts.

TEST(UciInfo, ScoreIsSentAsMovesToMateOrCentipawns) {
    struct row {
        int evaluation;
        std::string key;
        std::string value;
    };
    std::vector<row> const rows = {
        {30999, "score mate", "1"},   {30998, "score mate", "1"},     {30997, "score mate", "2"},
        {30500, "score mate", "250"}, {30001, "score mate", "500"},   {31000, "score cp", "31000"},
        {30000, "score cp", "30000"}, {29000, "score cp", "29000"},   {0, "score cp", "0"},
        {-45, "score cp", "-45"},     {-30000, "score cp", "-30000"}, {-30990, "score mate", "-5"},
        {-30998, "score mate", "-1"}, {-30999, "score cp", "-30999"}, {-30001, "score mate", "-499"},
    };
    for (row const& r : rows) {
        SCOPED_TRACE(r.evaluation);
        EXPECT_EQ(score_info(r.evaluation), std::make_pair(r.key, r.value));
    }
}

// Builds the chain e2e4 e7e5, an empty node, then g1f3 (which must not be
// written).
struct sample_variation {
    pv_node nodes[4];
    sample_variation() {
        nodes[0].mv = move{move_flags::pawn_double_move, pawn, 12, 28, none};
        nodes[1].mv = move{move_flags::pawn_double_move, pawn, 52, 36, none};
        nodes[3].mv = move{0, knight, 6, 21, none};
        for (int i = 0; i < 3; ++i) nodes[i].next = &nodes[i + 1];
    }
};

TEST(UciInfo, VariationTextEndsAtTheFirstEmptyMove) {
    sample_variation pv;
    EXPECT_EQ(pv_to_string(pv.nodes[0], true), "e2e4 e7e5 ");
    EXPECT_EQ(pv_to_string(pv.nodes[0], false), " e2-e4    e7-e5   ");
    EXPECT_EQ(pv_to_string(pv.nodes[2], true), "");
    pv_node promotion;
    promotion.mv = move{promotion_flag(knight), pawn, 48, 56, none};
    EXPECT_EQ(pv_to_string(promotion, true), "a7a8n ");
}

TEST(UciInfo, ProgressLineHasItsPairsInOrderAndNoRateAtZeroTime) {
    sample_variation pv;
    info_list const timed_info = progress_info(8, 31, 152340, 412000, pv.nodes[0]);
    info_list const expected = {{"depth", "8"},  {"nodes", "152340"}, {"score cp", "31"},
                                {"time", "412"}, {"nps", "369757"},   {"pv", "e2e4 e7e5 "}};
    EXPECT_EQ(timed_info, expected);

    info_list const instant = progress_info(0, 30997, 0, 0, pv.nodes[0]);
    info_list const expected_instant = {
        {"depth", "0"}, {"nodes", "0"}, {"score mate", "2"}, {"time", "0"}, {"pv", "e2e4 e7e5 "}};
    EXPECT_EQ(instant, expected_instant);

    std::ostringstream out, err;
    minimalistic_uci_protocol protocol(out, err);
    protocol.tell_info(timed_info);
    EXPECT_EQ(out.str(), "info depth 8 nodes 152340 score cp 31 time 412 nps 369757 pv e2e4 e7e5  \n");
}

// ---------------------------------------------------------------------------
// Scripted sessions with the real program.

// A session with the real program in which a line that cannot be written
// fails the test.
struct uci_session : engine_process {
    explicit uci_session(std::vector<std::string> const& args, std::string const& program = "zanthor")
        : engine_process(program, args) {}

    void send(std::string const& text) { ASSERT_TRUE(engine_process::send(text)) << text; }

    // The move of the next "bestmove" line, or "" when it does not come in time.
    std::string best_move(int timeout_ms) {
        auto lines = read_until("bestmove ", timeout_ms);
        return lines ? lines->back().substr(9) : "";
    }
};

std::vector<std::string> test_args(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--threads", "1", "--memory", "16"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// Starts the program in UCI mode and completes the handshake.
void handshake(uci_session& engine) {
    engine.send("uci");
    auto lines = engine.read_until("uciok", 10000);
    ASSERT_TRUE(lines.has_value());
    EXPECT_EQ(*lines, (std::vector<std::string>{"id name Zanthor", "id author Ambrevin", "uciok"}));
}

// A position reached from the starting position (or a FEN) by coordinate moves.
struct game_record {
    position pos;
    color side = white;
    explicit game_record(std::string const& fen = "") {
        init_engine_tables();
        init_board(pos);
        if (!fen.empty()) {
            EXPECT_TRUE(parse_fen(fen, pos, side));
        }
    }
    bool play(std::string const& text) {
        move m;
        if (!parse_move(pos, side, text, m, false)) return false;
        apply_move(pos, m, side);
        side = opponent(side);
        return true;
    }
    // True when text is exactly the coordinate form of a legal move.
    bool is_legal(std::string const& text) const {
        for (move const& m : legal_moves())
            if (move_to_coordinates(m) == text) return true;
        return false;
    }
    std::vector<move> legal_moves() const { return ::legal_moves(pos, side); }
};

TEST(UciSession, HandshakeAfterTheModeWordAndAfterAFirstLineUci) {
    {
        uci_session engine(test_args({"uci"}));
        ASSERT_TRUE(engine.started());
        // Not connected yet: nothing reaches standard output.
        engine.send("isready");
        handshake(engine);
        engine.send("isready");
        EXPECT_EQ(engine.read_line(5000), "readyok");
        engine.close_input();
        EXPECT_EQ(engine.finish(10000), 0);
        EXPECT_TRUE(contains(engine.err_text(), "unknown command when not connected: isready\n"))
            << engine.err_text();
    }
    {
        // Without a mode word the program reads "uci" itself and answers at once.
        uci_session engine(test_args());
        handshake(engine);
        engine.send("isready");
        EXPECT_EQ(engine.read_line(5000), "readyok");
        engine.close_input();
        EXPECT_EQ(engine.finish(10000), 0);
    }
}

TEST(UciSession, TimedGoAnswersALegalMoveQuickly) {
    uci_session engine(test_args({"uci"}));
    handshake(engine);
    engine.send("ucinewgame");
    engine.send("position startpos");
    auto const start = std::chrono::steady_clock::now();
    engine.send("go wtime 1000 btime 1000");
    std::string const reply = engine.best_move(5000);
    auto const took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(game_record().is_legal(reply)) << "'" << reply << "'";
    EXPECT_LT(took, std::chrono::milliseconds(500));
    // "Elapsed: " follows the reply on the other stream: collect it all first.
    engine.finish(10000);
    EXPECT_TRUE(contains(engine.err_text(), "Elapsed: "));
}

TEST(UciSession, ANearlyEmptyClockIsNeverSpentOnOneMove) {
    uci_session engine(test_args({"uci"}));
    handshake(engine);
    struct row {
        std::string go;
        std::string limit_line;
    };
    // 20 ms and a 10 ms increment: the 10.5 ms plan would leave less than
    // the 50 ms Move Overhead; a twentieth of the clock is taken. Without a clock
    // for the side to move the 10 ms floor stays. An ample clock with a
    // large increment keeps the plan.
    std::vector<row> const rows = {
        {"go wtime 20 btime 20 winc 10 binc 10", "Current move time limit is 1 ms\n"},
        {"go wtime 2000 btime 2000 winc 1000 binc 1000", "Current move time limit is 1050 ms\n"},
        {"go btime 1000", "Current move time limit is 10 ms\n"},
        {"go wtime 4000 btime 1", "Current move time limit is 100 ms\n"},
    };
    for (row const& r : rows) {
        SCOPED_TRACE(r.go);
        engine.send("ucinewgame");
        engine.send("position startpos");
        engine.send(r.go);
        EXPECT_TRUE(game_record().is_legal(engine.best_move(5000)));
        EXPECT_TRUE(contains(engine.err_text(), r.limit_line)) << engine.err_text();
    }
}

TEST(UciSession, PositionCommandsSetTheGameRecord) {
    std::string const fen = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1";
    struct row {
        std::string command;
        game_record expected;
        std::string report;
    };
    std::vector<row> rows;
    rows.push_back({"position startpos moves e2e4 e7e5", game_record(), ""});
    ASSERT_TRUE(rows.back().expected.play("e2e4") && rows.back().expected.play("e7e5"));
    rows.push_back({"position fen " + fen + " moves e7e5", game_record(fen), ""});
    ASSERT_TRUE(rows.back().expected.play("e7e5"));
    // After "ucinewgame" the current position is the starting position.
    rows.push_back({"position foo moves e2e4", game_record(),
                    "unknown parameter with position command: foo moves e2e4\n"});
    ASSERT_TRUE(rows.back().expected.play("e2e4"));
    rows.push_back({"position fen", game_record(), "failed to set position\n"});
    // A board without a white king is refused; the search gets the starting
    // position, never the half-read board.
    rows.push_back({"position fen 4k3/8/8/8/8/8/8/8 w - - 0 1", game_record(), "failed to set position\n"});
    // Kings side by side: refused, so king-takes-king is never searched; the
    // side the reader took from the text stays, on the starting position.
    rows.push_back({"position fen 8/8/8/8/8/8/8/Kk6 b - - 0 1",
                    game_record("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1"),
                    "failed to set position\n"});
    rows.push_back({"position startpos moves e2e4 e7e9 d2d4", game_record(),
                    "invalid syntax with moves: e2e4 e7e9 d2d4\n"});
    ASSERT_TRUE(rows.back().expected.play("e2e4"));

    uci_session engine(test_args({"uci"}));
    handshake(engine);
    for (row& r : rows) {
        SCOPED_TRACE(r.command);
        engine.send("ucinewgame");
        engine.send(r.command);
        engine.send("go wtime 1000 btime 1000");
        std::string const reply = engine.best_move(5000);
        EXPECT_TRUE(r.expected.is_legal(reply)) << "'" << reply << "'";
        if (!r.report.empty()) {
            EXPECT_TRUE(contains(engine.err_text(), r.report)) << engine.err_text();
        }
    }
    engine.send("isready");
    EXPECT_EQ(engine.read_line(5000), "readyok");
}

TEST(UciSession, StopEndsAnInfiniteSearchAlsoRightAfterGo) {
    uci_session engine(test_args({"uci"}));
    handshake(engine);
    engine.send("ucinewgame");
    engine.send("position startpos moves d2d4 d7d5");
    game_record expected;
    ASSERT_TRUE(expected.play("d2d4") && expected.play("d7d5"));

    engine.send("go infinite");
    for (std::string const& line : engine.lines_within(1000))
        EXPECT_FALSE(starts_with(line, "bestmove")) << "an infinite search ended by itself";
    engine.send("isready");
    auto ready = engine.read_until("readyok", 2000);
    EXPECT_TRUE(ready.has_value()) << "the command loop waits for the search";
    engine.send("stop");
    std::string const reply = engine.best_move(2000);
    EXPECT_TRUE(expected.is_legal(reply)) << "'" << reply << "'";

    // "stop" written together with "go": it may arrive before the search
    // has started and must still end it.
    for (int i = 0; i < 60; ++i) {
        SCOPED_TRACE(i);
        engine.send("position startpos moves d2d4 d7d5");
        engine.send("go infinite\nstop");
        std::string const quick = engine.best_move(3000);
        ASSERT_TRUE(expected.is_legal(quick)) << "'" << quick << "'";
    }
    // A stop while idle changes nothing, and the unbounded searches leave no
    // time bonus behind: the next timed search (about 100 ms) runs normally.
    engine.send("stop");
    engine.send("position startpos moves d2d4 d7d5");
    auto const start = std::chrono::steady_clock::now();
    engine.send("go wtime 4000 btime 4000");
    auto lines = engine.read_until("bestmove ", 5000);
    ASSERT_TRUE(lines.has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    EXPECT_TRUE(expected.is_legal(lines->back().substr(9)));
    // A stop left over would end the search at its first report (depth 0).
    EXPECT_TRUE(std::any_of(lines->begin(), lines->end(), [](std::string const& l) {
        return starts_with(l, "info depth ") && !starts_with(l, "info depth 0 ");
    }));
}

TEST(UciSession, EndOfInputEndsARunningSearchAndTheProgram) {
    uci_session engine(test_args({"uci"}));
    handshake(engine);
    engine.send("position startpos");
    engine.send("go infinite");
    usleep(100000);
    engine.close_input();
    EXPECT_EQ(engine.finish(5000), 0);
}

TEST(UciSession, KnightPromotionMateIsSentAsA7a8nWithScoreMate) {
    std::string const fen = "1bbq4/Ppkp4/2pp4/8/8/8/8/7K w - - 0 1";
    uci_session engine(test_args({"uci"}));
    handshake(engine);
    engine.send("position fen " + fen);
    engine.send("go wtime 2000 btime 2000");
    auto lines = engine.read_until("bestmove ", 5000);
    ASSERT_TRUE(lines.has_value());
    EXPECT_EQ(lines->back(), "bestmove a7a8n");
    bool mate_reported = false;
    for (std::string const& line : *lines) {
        EXPECT_FALSE(contains(line, "score mate 0")) << line;
        if (starts_with(line, "info ") && contains(line, " score mate 1 ") && contains(line, " pv a7a8n "))
            mate_reported = true;
    }
    EXPECT_TRUE(mate_reported);
}

// Plies that shuffle pieces back and forth (never a capture, a pawn move or
// a check), so the whole game stays in the repetition history.
std::vector<std::string> shuffling_game(int plies) {
    game_record game;
    std::vector<std::string> moves;
    unsigned state = 12345;
    while (int(moves.size()) < plies) {
        std::vector<move> quiet;
        for (move const& m : game.legal_moves()) {
            if (m.piece == pawn || m.captured_piece != none) continue;
            // A check could leave the other side nothing but captures.
            position after = game.pos;
            apply_move(after, m, game.side);
            check_map map;
            build_check_map(map, after, opponent(game.side));
            if (!map.in_check()) quiet.push_back(m);
        }
        if (quiet.empty()) break;
        state = state * 1103515245u + 12345u;
        move const m = quiet[(state >> 16) % quiet.size()];
        moves.push_back(move_to_coordinates(m));
        EXPECT_TRUE(game.play(moves.back()));
    }
    return moves;
}

TEST(UciSession, LongMoveListsPlayOnWithoutError) {
    std::vector<std::string> const moves = shuffling_game(400);
    ASSERT_EQ(moves.size(), 400u);
    game_record expected;
    std::string line = "position startpos moves";
    for (std::string const& m : moves) {
        ASSERT_TRUE(expected.play(m));
        line += " " + m;
    }
    uci_session engine(test_args({"uci"}));
    handshake(engine);
    engine.send("ucinewgame");
    engine.send(line);
    engine.send("go wtime 2000 btime 2000");
    std::string reply = engine.best_move(5000);
    EXPECT_TRUE(expected.is_legal(reply)) << "'" << reply << "'";
    // The engine's own move joined the record: the game goes on from there.
    ASSERT_TRUE(expected.play(reply));
    engine.send(line + " " + reply);
    engine.send("go infinite\nstop");
    reply = engine.best_move(5000);
    EXPECT_TRUE(expected.is_legal(reply)) << "'" << reply << "'";
    EXPECT_FALSE(contains(engine.err_text(), "invalid syntax")) << engine.err_text();
}

// A book next to a copy of the program: the starting position with all its
// twenty moves, e2e4 and d2d4 well ahead of the rest.
class UciBook : public testing::Test {
protected:
    scratch_directory dir;
    std::string program;

    void SetUp() override {
        init_engine_tables();
        ASSERT_FALSE(dir.path().empty());
        program = dir.write("zanthor", read_file(std::string(ZANTHOR_BINARY_DIR) + "/zanthor"));
        chmod(program.c_str(), 0755);

        game_record start;
        std::string sql = read_file(std::string(ZANTHOR_SOURCE_DIR) + "/book/schema.sql");
        sql += "INSERT INTO position (id, pos, hash) VALUES (1, '', " +
               std::to_string(int64_t(get_zobrist_hash(start.pos))) + ");";
        for (move const& m : start.legal_moves()) {
            std::string const text = move_to_coordinates(m);
            int const forecast = text == "e2e4" ? 50 : text == "d2d4" ? 40 : -100;
            sql += "INSERT INTO book VALUES (1, '" + encode_move(m) + "', " + std::to_string(forecast) +
                   ", 12, 1, NULL, NULL);";
        }
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(dir.file("opening_book.db").c_str(), &db), SQLITE_OK);
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(db);
    }
};

TEST_F(UciBook, StartPositionIsAnsweredFromTheBookWithoutSearch) {
    uci_session engine(test_args({"uci"}), program);
    handshake(engine);
    for (int game = 0; game < 4; ++game) {
        engine.send("ucinewgame");
        engine.send("position startpos");
        auto const start = std::chrono::steady_clock::now();
        // A searched move would take about 1.5 s of this clock.
        engine.send("go wtime 60000 btime 60000");
        auto lines = engine.read_until("bestmove ", 5000);
        ASSERT_TRUE(lines.has_value());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
        EXPECT_EQ(lines->size(), 1u) << lines->front();
        std::string const reply = lines->back().substr(9);
        EXPECT_TRUE(reply == "e2e4" || reply == "d2d4") << reply;
    }
}

TEST_F(UciBook, TheBookIsAskedOnlyDuringTheFirstThirtyPlies) {
    uci_session engine(test_args({"uci"}), program);
    handshake(engine);
    // Knights out and back: the starting position again after every 4 plies.
    for (int plies : {28, 32}) {
        SCOPED_TRACE(plies);
        std::string command = "position startpos moves";
        for (int i = 0; i < plies / 4; ++i) command += " g1f3 g8f6 f3g1 f6g8";
        engine.send("ucinewgame");
        engine.send(command);
        engine.send("go wtime 1000 btime 1000");
        auto lines = engine.read_until("bestmove ", 5000);
        ASSERT_TRUE(lines.has_value());
        EXPECT_EQ(lines->size() == 1, plies < 30) << lines->front();
    }
}

TEST_F(UciBook, FenPositionsAndPositionsOutsideTheBookAreSearched) {
    uci_session engine(test_args({"uci"}), program);
    handshake(engine);
    std::string const start_fen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
    for (std::string const& command :
         {"position fen " + start_fen, std::string("position startpos moves e2e4")}) {
        SCOPED_TRACE(command);
        engine.send("ucinewgame");
        engine.send(command);
        engine.send("go wtime 1000 btime 1000");
        auto lines = engine.read_until("bestmove ", 5000);
        ASSERT_TRUE(lines.has_value());
        EXPECT_TRUE(starts_with(lines->front(), "info depth ")) << lines->front();
    }
}

}  // namespace

namespace {

// Another process holds the book locked for writing while the engine plays
// at a one-second clock: the lookup gives up at once and silently, so
// "isready" is answered at once and the move is searched within its time.
TEST_F(UciBook, LockedBookCostsNoTime) {
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(dir.file("opening_book.db").c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

    uci_session engine(test_args({"uci"}), program);
    handshake(engine);
    engine.send("position startpos");
    auto const start = std::chrono::steady_clock::now();
    engine.send("go wtime 1000 btime 1000");
    engine.send("isready");
    auto const ready = engine.read_until("readyok", 5000);
    auto const answered = std::chrono::steady_clock::now() - start;
    auto const lines = engine.read_until("bestmove ", 5000);
    auto const moved = std::chrono::steady_clock::now() - start;
    sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(holder);

    ASSERT_TRUE(ready.has_value());
    // Margins for a loaded machine; a lookup that waited for the lock would take 5 s.
    EXPECT_LT(answered, std::chrono::milliseconds(1000));
    ASSERT_TRUE(lines.has_value());
    EXPECT_LT(moved, std::chrono::milliseconds(2000));
    // Without its book move the engine searched.
    EXPECT_TRUE(contains(engine.out_text(), "\ninfo depth ")) << engine.out_text();
    EXPECT_FALSE(contains(engine.err_text(), "Database")) << engine.err_text();
}

}  // namespace
