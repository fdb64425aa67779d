// Tests of the UCI front end: the protocol against a recording engine, the info
// texts, and scripted sessions with the real program over pipes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "board/fen.h"
#include "board/notation.h"
#include "board/position.h"
#include "board/zobrist.h"
#include "book/opening_book.h"
#include "engine/engine_options.h"
#include "engine_process.h"
#include "movegen/legal_moves.h"
#include "movegen/move_parser.h"
#include "scratch_directory.h"
#include "search/pv_text.h"
#include "search/skill.h"
#include "test_setup.h"
#include "text_helpers.h"
#include "uci/minimalistic_uci_protocol.h"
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
    go_limits last_limits;

    void new_game() override { calls.push_back("new_game"); }
    void set_position(std::string const& fen) override { calls.push_back("set_position[" + fen + "]"); }
    void make_moves(std::string const& moves) override { calls.push_back("make_moves[" + moves + "]"); }
    void calculate(calculate_mode mode, time_info const& times, go_limits const& limits) override {
        calls.push_back("calculate " + mode_text(mode));
        last_times = times;
        last_limits = limits;
    }
    void stop() override { calls.push_back("stop"); }
    void ponder_hit() override { calls.push_back("ponder_hit"); }
    void quit() override { calls.push_back("quit"); }
    void get_ready() override { calls.push_back("get_ready"); }
    std::vector<option_info> options() override {
        option_info size{"Hash", option_info::spin, 16, 1, 1024};
        option_info book{"Own Book", option_info::check, 1, 0, 0};
        option_info clear{"Clear Hash", option_info::button, 0, 0, 0};
        return {size, book, clear};
    }
    void set_option(std::string const& name, std::string const& value) override {
        calls.push_back("set_option[" + name + "][" + value + "]");
    }
    std::string name() override { return "Zanthor"; }
    std::string author() override { return "Ambrevin"; }
};

std::string const handshake_reply =
    "id name Zanthor\nid author Ambrevin\n"
    "option name Hash type spin default 16 min 1 max 1024\n"
    "option name Own Book type check default true\n"
    "option name Clear Hash type button\n"
    "uciok\n";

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

    // A command line, the engine calls it must make and its report on
    // standard error; such commands answer nothing on standard output.
    struct command_row {
        std::string line;
        std::vector<std::string> calls;
        std::string report;
    };
    void expect_each(std::vector<command_row> const& rows) {
        connect();
        for (command_row const& r : rows) {
            SCOPED_TRACE("line '" + r.line + "'");
            err.str("");
            engine.calls.clear();
            protocol.handle_command(r.line);
            EXPECT_EQ(engine.calls, r.calls);
            EXPECT_EQ(err.str(), r.report);
            EXPECT_EQ(out.str(), "");
        }
    }
};

TEST_F(UciProtocol, HandshakeAnswersNameAuthorOptionsAndUciok) {
    EXPECT_FALSE(protocol.is_connected());
    protocol.handle_command("uci");
    EXPECT_EQ(out.str(), handshake_reply);
    EXPECT_TRUE(protocol.is_connected());
    EXPECT_TRUE(engine.calls.empty());
}

TEST_F(UciProtocol, BeforeTheHandshakeOnlyUciAndQuitAreUnderstood) {
    for (std::string line : {"isready", "go wtime 1000", "position startpos", "stop", " uci", "uci ", "UCI",
                             "setoption name Hash"}) {
        SCOPED_TRACE(line);
        err.str("");
        protocol.handle_command(line);
        EXPECT_EQ(err.str(), "unknown command when not connected: " + line + "\n");
        EXPECT_EQ(out.str(), "");
        EXPECT_TRUE(engine.calls.empty());
        EXPECT_FALSE(protocol.is_connected());
    }
    EXPECT_FALSE(protocol.quit_requested());
    protocol.handle_command("quit");
    EXPECT_EQ(engine.calls, std::vector<std::string>{"quit"});
    EXPECT_TRUE(protocol.quit_requested());
}

TEST_F(UciProtocol, ConnectedCommandTableComparesWholeLines) {
    struct row {
        std::string line;
        std::string reply;   // standard output
        std::string report;  // standard error
        std::vector<std::string> calls;
    };
    std::vector<row> const rows = {
        {"isready", "readyok\n", "", {"get_ready"}},
        {"stop", "", "", {"stop"}},
        {"ponderhit", "", "", {"ponder_hit"}},
        {"ucinewgame", "", "", {"new_game"}},
        {"go", "", "", {"calculate infinite"}},
        {"debug on", "", "", {}},
        {"debug off", "", "", {}},
        {"register later", "", "", {}},
        {"register name Someone code 1234", "", "", {}},
        {"uci", "", "unknown command when connected: uci\n", {}},
        {"gox", "", "unknown command when connected: gox\n", {}},
        {"position", "", "unknown command when connected: position\n", {}},
        {"isready ", "", "unknown command when connected: isready \n", {}},
        {"Stop", "", "unknown command when connected: Stop\n", {}},
        {"debug maybe", "", "unknown command when connected: debug maybe\n", {}},
        {"setoption", "", "unknown command when connected: setoption\n", {}},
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
        EXPECT_FALSE(protocol.quit_requested());
    }
}

TEST_F(UciProtocol, QuitEndsTheCommandLoop) {
    connect();
    protocol.handle_command("quit");
    EXPECT_EQ(engine.calls, std::vector<std::string>{"quit"});
    EXPECT_TRUE(protocol.quit_requested());
    EXPECT_EQ(out.str(), "");
}

TEST_F(UciProtocol, SetoptionHandsOnNameAndValueWithTheirBlanks) {
    std::vector<command_row> const rows = {
        {"setoption name Hash value 64", {"set_option[Hash][64]"}, ""},
        {"setoption name Clear Hash", {"set_option[Clear Hash][]"}, ""},
        {"setoption name  Move   Overhead  value  100 ", {"set_option[Move Overhead][100]"}, ""},
        {"setoption name Book File value /tmp/my  book.bin",
         {"set_option[Book File][/tmp/my  book.bin]"},
         ""},
        {"setoption name Ponder value", {"set_option[Ponder][]"}, ""},
        {"setoption name NoValue value ", {"set_option[NoValue][]"}, ""},
        {"setoption Hash value 64", {}, "invalid setoption command: setoption Hash value 64\n"},
        {"setoption name", {}, "invalid setoption command: setoption name\n"},
        {"setoption name value 3", {}, "invalid setoption command: setoption name value 3\n"},
    };
    expect_each(rows);
}

TEST_F(UciProtocol, PositionCommandsHandOnFenTextAndMoves) {
    std::string const fen = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1";
    std::vector<command_row> const rows = {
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
    expect_each(rows);
}

TEST_F(UciProtocol, GoReadsClocksLimitsAndSearchMoves) {
    constexpr duration ms = 1000;
    constexpr int64_t largest_ms = std::numeric_limits<int64_t>::max() / 1000;
    using words = std::vector<std::string>;
    struct row {
        std::string args;
        calculate_mode mode;
        duration wtime = 0, btime = 0, winc = 0, binc = 0;
        int32_t moves_to_go = 0;
        bool clock = false;
        duration move_time = -1;  // -1: not named
        int32_t depth = 0;
        int64_t nodes = 0;
        int32_t mate = 0;
        words search_moves = {};
        bool ponder = false;
    };
    std::vector<row> const rows = {
        {"wtime 60000 btime 59000 winc 1000 binc 900 movestogo 30", timed, 60000 * ms, 59000 * ms, 1000 * ms,
         900 * ms, 30, true},
        {"movetime 500", timed, 0, 0, 0, 0, 0, false, 500 * ms},
        {"movetime 0", timed, 0, 0, 0, 0, 0, false, 0},
        {"depth 12", timed, 0, 0, 0, 0, 0, false, -1, 12},
        {"nodes 200000", timed, 0, 0, 0, 0, 0, false, -1, 0, 200000},
        {"mate 3", timed, 0, 0, 0, 0, 0, false, -1, 0, 0, 3},
        {"btime 700 depth 5 nodes 9000 movetime 300", timed, 0, 700 * ms, 0, 0, 0, true, 300 * ms, 5, 9000},
        {"ponder wtime 1000", timed, 1000 * ms, 0, 0, 0, 0, true, -1, 0, 0, 0, {}, true},
        {"movestogo 20 btime 700", timed, 0, 700 * ms, 0, 0, 20, true},
        {"searchmoves e2e4 d2d4 depth 4", timed, 0, 0, 0, 0, 0, false, -1, 4, 0, 0, {"e2e4", "d2d4"}},
        {"depth 4 searchmoves a7a8q x infinite", infinite, 0, 0, 0, 0, 0, false, -1, 4, 0, 0, {"a7a8q", "x"}},
        {"searchmoves g1f3 ponder", infinite, 0, 0, 0, 0, 0, false, -1, 0, 0, 0, {"g1f3"}, true},
        // Nothing that limits the search: it runs until "stop".
        {"", infinite},
        {"ponder", infinite, 0, 0, 0, 0, 0, false, -1, 0, 0, 0, {}, true},
        {"depth 0 nodes -5 mate 0", infinite, 0, 0, 0, 0, 0, false, -1, 0, -5},
        {"infinite", infinite},
        {"wtime 1000 infinite", infinite, 1000 * ms, 0, 0, 0, 0, true},
        {"wtime -300 btime 5", timed, -300 * ms, 5 * ms, 0, 0, 0, true},
        // An unreadable value counts as 0 and ends the reading.
        {"wtime x btime 1000", timed, 0, 0, 0, 0, 0, true},
        {"depth x wtime 1000", infinite},
        {"btime 500 wtime", timed, 0, 500 * ms, 0, 0, 0, true},
        {"wtime 99999999999999999999 btime 10", timed, 0, 0, 0, 0, 0, true},
        // Values too large for microseconds are clamped, never wrapped.
        {"wtime 9223372036854775000 movetime 9223372036854775000", timed, largest_ms * ms, 0, 0, 0, 0, true,
         largest_ms * ms},
        {"depth 99999999999 movestogo -4", timed, 0, 0, 0, 0, 0, true, -1,
         std::numeric_limits<int32_t>::max()},
    };
    connect();
    for (row const& r : rows) {
        SCOPED_TRACE("go " + r.args);
        engine.calls.clear();
        protocol.handle_command(r.args.empty() ? "go" : "go " + r.args);
        ASSERT_EQ(engine.calls, std::vector<std::string>{"calculate " + mode_text(r.mode)});
        time_info const& t = engine.last_times;
        go_limits const& l = engine.last_limits;
        EXPECT_EQ(t.time[white], r.wtime);
        EXPECT_EQ(t.time[black], r.btime);
        EXPECT_EQ(t.increment[white], r.winc);
        EXPECT_EQ(t.increment[black], r.binc);
        EXPECT_EQ(t.moves_to_go, r.moves_to_go);
        EXPECT_EQ(t.named, r.clock);
        EXPECT_EQ(l.has_move_time, r.move_time >= 0);
        if (r.move_time >= 0) {
            EXPECT_EQ(l.move_time, r.move_time);
        }
        EXPECT_EQ(l.depth, r.depth);
        EXPECT_EQ(l.nodes, r.nodes);
        EXPECT_EQ(l.mate, r.mate);
        EXPECT_EQ(l.search_moves, r.search_moves);
        EXPECT_EQ(l.ponder, r.ponder);
    }
}

TEST_F(UciProtocol, ReplyLinesFromSeveralThreadsNeverMix) {
    connect();
    info_list const info = {{"depth", "7"}, {"score cp", "12"}, {"pv", "e2e4 e7e5 "}};
    auto writer = [&](int kind) {
        for (int i = 0; i < 2000; ++i) {
            if (kind == 0) protocol.tell_best_move("e2e4", "");
            if (kind == 1) protocol.tell_best_move("a7a8n", "e8d7");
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
        else if (line == "bestmove a7a8n ponder e8d7")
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

TEST(UciInfo, LinesHaveTheirPairsInOrderWithRankAndBoundWhereTheyApply) {
    sample_variation pv;
    search_line line;
    line.depth = 8;
    line.selective_depth = 13;
    line.score = 31;
    line.nodes = 152340;
    line.elapsed = 412000;
    line.variation = &pv.nodes[0];
    info_list const single = line_info(line, 250, "e2e4 e7e5 ");
    info_list const expected = {{"depth", "8"},      {"seldepth", "13"},  {"nodes", "152340"},
                                {"score cp", "31"},  {"time", "412"},     {"nps", "369757"},
                                {"hashfull", "250"}, {"pv", "e2e4 e7e5 "}};
    EXPECT_EQ(single, expected);
    std::ostringstream out, err;
    minimalistic_uci_protocol protocol(out, err);
    protocol.tell_info(single);
    EXPECT_EQ(out.str(),
              "info depth 8 seldepth 13 nodes 152340 score cp 31 time 412 nps 369757 hashfull 250 pv e2e4 "
              "e7e5  \n");

    // The second of three lines, a mate that failed high, at time 0: a rate of 0.
    line.lines = 3;
    line.rank = 2;
    line.score = 30997;
    line.bound = score_bound::lower;
    line.elapsed = 0;
    line.selective_depth = 0;  // never shallower than the depth
    info_list const ranked = line_info(line, 0, "e2e4 ");
    info_list const expected_ranked = {{"depth", "8"},
                                       {"seldepth", "8"},
                                       {"multipv", "2"},
                                       {"nodes", "152340"},
                                       {"score mate", "2 lowerbound"},
                                       {"time", "0"},
                                       {"nps", "0"},
                                       {"hashfull", "0"},
                                       {"pv", "e2e4 "}};
    EXPECT_EQ(ranked, expected_ranked);
    line.bound = score_bound::upper;
    EXPECT_EQ(line_info(line, 0, "").at(4).second, "2 upperbound");

    search_progress progress;
    progress.depth = 11;
    progress.selective_depth = 17;
    progress.nodes = 2000000;
    progress.elapsed = 1000000;
    EXPECT_EQ(progress_info(progress, 5), (info_list{{"depth", "11"},
                                                     {"seldepth", "17"},
                                                     {"nodes", "2000000"},
                                                     {"time", "1000"},
                                                     {"nps", "2000000"},
                                                     {"hashfull", "5"}}));
    progress.current = pv.nodes[0].mv;
    progress.current_number = 4;
    info_list const searching = progress_info(progress, 5);
    ASSERT_EQ(searching.size(), 8u);
    EXPECT_EQ(searching[2], std::make_pair(std::string("currmove"), std::string("e2e4")));
    EXPECT_EQ(searching[3], std::make_pair(std::string("currmovenumber"), std::string("4")));
}

// ---------------------------------------------------------------------------
// The engine's options.

TEST(UciOptions, NamesMatchWithoutCaseAndValuesAreReadStrictly) {
    struct row {
        std::string name;
        std::string value;
        bool known;
        bool readable;
        int64_t read = 0;
    };
    std::vector<row> const rows = {
        {"Hash", "64", true, true, 64},
        {"hash", "1", true, true, 1},
        {"HASH", "2147483647", true, true, 2147483647},
        {"Hash", "0", true, false},
        {"Hash", "2147483648", true, false},
        {"Hash", "-5", true, false},
        {"Hash", "64MB", true, false},
        {"Hash", "+64", true, false},
        {"Hash", "", true, false},
        {"Threads", "1024", true, true, 1024},
        {"threads", "1025", true, false},
        {"Ponder", "TRUE", true, true, 1},
        {"ownbook", "false", true, true, 0},
        {"OwnBook", "1", true, false},
        {"OwnBook", "yes", true, false},
        {"clear hash", "", true, true},
        {"Clear Hash", "anything", true, true},
        {"MOVE OVERHEAD", "0", true, true, 0},
        {"Move Overhead", "10001", true, false},
        {"multipv", "256", true, true, 256},
        {"MultiPV", "0", true, false},
        {"MultiPV", "257", true, false},
        {"bookfile", "/tmp/a book.db", true, true},
        {"Move", "", false, false},
        {"Hashes", "1", false, false},
        {"skill level", "0", true, true, 0},
        {"Skill Level", "21", true, false},
        {"uci_limitstrength", "TRUE", true, true, 1},
        {"UCI_Elo", "999", true, false},
        {"UCI_Elo", "2700", true, true, 2700},
        {"Skill", "3", false, false},
        {"", "", false, false},
    };
    for (row const& r : rows) {
        SCOPED_TRACE(r.name + " = " + r.value);
        zanthor::option_declaration const* option =
            zanthor::find_option(r.name, zanthor::name_match::any_case);
        ASSERT_EQ(option != nullptr, r.known);
        if (!option) continue;
        std::string lower = r.name;
        std::string declared_lower = option->name;
        for (std::string* text : {&lower, &declared_lower})
            for (char& c : *text) c = char(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(declared_lower, lower);
        // xboard names match only as declared.
        EXPECT_EQ(zanthor::find_option(r.name, zanthor::name_match::exact) != nullptr,
                  r.name == option->name);
        zanthor::option_value value{-99, "unread"};
        EXPECT_EQ(zanthor::read_option_value(*option, r.value, value), r.readable);
        EXPECT_EQ(value.number, r.readable ? r.read : -99);
        if (option->type == zanthor::option_type::string) {
            EXPECT_EQ(value.text, r.readable ? r.value : "unread");
        }
    }
}

// A combo takes one of its choices in any case and keeps the declared
// spelling; its declaration line lists the choices after the value.
TEST(UciOptions, ComboValuesAndDeclarationLine) {
    zanthor::option_declaration style;
    style.name = "Style";
    style.type = zanthor::option_type::combo;
    style.choices = {"Solid", "Normal", "Risky"};
    zanthor::option_value value;
    EXPECT_TRUE(zanthor::read_option_value(style, "rISKY", value));
    EXPECT_EQ(value.text, "Risky");
    EXPECT_FALSE(zanthor::read_option_value(style, "Wild", value));
    EXPECT_FALSE(zanthor::read_option_value(style, "", value));
    EXPECT_EQ(value.text, "Risky");
    option_info info;
    info.name = "Style";
    info.type = option_info::combo;
    info.default_text = "Normal";
    info.choices = style.choices;
    EXPECT_EQ(option_line(info),
              "option name Style type combo default Normal var Solid var Normal var Risky");
}

TEST(UciOptions, DeclarationsTakeTheirDefaultsFromTheSettings) {
    settings_record values;
    values.memory = 77;
    values.thread_count = 3;
    values.ponder = true;
    values.use_book = false;
    values.book_file = "/books/main.db";
    std::vector<std::string> lines;
    for (option_info const& option : option_declarations(values)) lines.push_back(option_line(option));
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "option name Hash type spin default 77 min 1 max 2147483647",
                         "option name Threads type spin default 3 min 1 max 1024",
                         "option name Ponder type check default true",
                         "option name OwnBook type check default false",
                         "option name Clear Hash type button",
                         "option name Move Overhead type spin default 50 min 0 max 10000",
                         "option name MultiPV type spin default 1 min 1 max 256",
                         "option name BookFile type string default /books/main.db",
                         "option name Skill Level type spin default 20 min 0 max 20",
                         "option name UCI_LimitStrength type check default false",
                         "option name UCI_Elo type spin default 2700 min 1000 max 2700",
                     }));
    // More threads than the option's range: the declared default stays in it.
    values.thread_count = 5000;
    EXPECT_EQ(option_declarations(values)[1].default_value, 1024);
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
        return lines ? lines->back().substr(9, lines->back().find(' ', 9) - 9) : "";
    }
};

// The program's arguments for a test: one thread, a small table and, unless
// the test is about the book, no book (the build puts one next to the program).
std::vector<std::string> test_args(std::vector<std::string> extra = {}, bool book = false) {
    std::vector<std::string> args = {"--threads", "1", "--memory", "16"};
    if (!book) args.push_back("--nobook");
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// A session whose next line must be "readyok" (an engine that is not busy
// answers at once).
void expect_ready(uci_session& engine, int timeout_ms = 10000) {
    engine.send("isready");
    auto lines = engine.read_until("readyok", timeout_ms);
    ASSERT_TRUE(lines.has_value()) << "no readyok";
}

// Starts the program in UCI mode and completes the handshake; the options
// carry the defaults of test_args (OwnBook on only when book is true). The
// book file's default is the book next to the program, wherever that is.
void handshake(uci_session& engine, bool book = false) {
    engine.send("uci");
    auto lines = engine.read_until("uciok", 10000);
    ASSERT_TRUE(lines.has_value());
    std::string const book_option = "option name BookFile type string default /";
    for (std::string& line : *lines)
        if (starts_with(line, book_option) && ends_with(line, "/opening_book.db")) line = book_option;
    EXPECT_EQ(*lines, (std::vector<std::string>{
                          "id name Zanthor",
                          "id author Ambrevin",
                          "option name Hash type spin default 16 min 1 max 2147483647",
                          "option name Threads type spin default 1 min 1 max 1024",
                          "option name Ponder type check default false",
                          book ? "option name OwnBook type check default true"
                               : "option name OwnBook type check default false",
                          "option name Clear Hash type button",
                          "option name Move Overhead type spin default 50 min 0 max 10000",
                          "option name MultiPV type spin default 1 min 1 max 256",
                          book_option,
                          "option name Skill Level type spin default 20 min 0 max 20",
                          "option name UCI_LimitStrength type check default false",
                          "option name UCI_Elo type spin default 2700 min 1000 max 2700",
                          "uciok",
                      }));
    // As a GUI does, wait for the set-up (the table's pages, the threads) to
    // be done: otherwise the first search's limits also time the set-up, which
    // on a loaded machine can take more than a second.
    expect_ready(engine);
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

// The lines up to and including the next "bestmove", or none in time.
std::vector<std::string> search_lines(uci_session& engine, int timeout_ms) {
    auto lines = engine.read_until("bestmove ", timeout_ms);
    EXPECT_TRUE(lines.has_value()) << "no bestmove within " << timeout_ms << " ms";
    return lines.value_or(std::vector<std::string>{});
}

// The last "info" line before the reply, without its "info " prefix.
std::string last_info(std::vector<std::string> const& lines) {
    for (auto line = lines.rbegin(); line != lines.rend(); ++line)
        if (starts_with(*line, "info ")) return line->substr(5);
    return "";
}

// The number after the key in an "info" text ("nodes 1234"); -1 without it.
int64_t info_number(std::string const& info, std::string const& key) {
    std::size_t const at = (" " + info).find(" " + key + " ");
    if (at == std::string::npos) return -1;
    return std::stoll(info.substr(at + key.size() + 1));
}

// A number from a running process's /proc status ("Threads:", "VmSize:"); -1 without it.
int64_t process_status_number(pid_t pid, std::string const& key) {
    std::istringstream status(read_file("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(status, line))
        if (starts_with(line, key)) return std::stoll(line.substr(key.size()));
    return -1;
}

// The threads of a running process, from /proc.
int process_threads(pid_t pid) { return int(process_status_number(pid, "Threads:")); }

// The threads of a running process once there are `expected` of them, or
// the last count when that does not happen within the time. A thread that
// the engine has joined may still be counted for a moment while the system
// finishes its exit, so a count read right after "readyok" can be one high.
int settled_threads(pid_t pid, int expected, int timeout_ms = 5000) {
    wait_deadline const deadline(timeout_ms);
    for (;;) {
        int const count = process_threads(pid);
        if (count == expected || deadline.passed()) return count;
        usleep(1000);
    }
}

// Lets a running process map at most `extra` bytes more than it has mapped
// now: a larger request fails there as it would on a machine without the
// memory. False when the limit could not be set.
bool limit_address_space(pid_t pid, uint64_t extra) {
    int64_t const mapped_kib = process_status_number(pid, "VmSize:");
    if (mapped_kib < 0) return false;
    rlimit const limit = {rlim_t(mapped_kib) * 1024 + extra, rlim_t(mapped_kib) * 1024 + extra};
    return prlimit(pid, RLIMIT_AS, &limit, nullptr) == 0;
}

// The threads that a pool of n search threads adds to the process: the first
// searches on the front end's own search thread, each other one starts a
// worker thread.
int pool_threads(int n) { return n - 1; }

std::string bestmove_of(std::vector<std::string> const& lines) {
    return lines.empty() ? "" : lines.back().substr(9, lines.back().find(' ', 9) - 9);
}

// The engine's own measure of its next search after the standard error
// offset `from`: the number of its "Elapsed: N ms" line, which follows
// "bestmove"; -1 when none comes.
int64_t search_time_ms(uci_session& engine, std::size_t from) {
    wait_deadline const deadline(5000);
    for (;;) {
        std::size_t const at = engine.err_text().find("Elapsed: ", from);
        if (at != std::string::npos && engine.err_text().find(" ms\n", at) != std::string::npos)
            return std::stoll(engine.err_text().substr(at + 9));
        if (deadline.passed()) return -1;
        usleep(1000);
    }
}

// The time limit the engine set for its next search after the standard
// error offset `from` (its "Current move time limit is N ms" line); -1 when
// none comes.
int64_t planned_time_ms(uci_session& engine, std::size_t from) {
    std::string const key = "Current move time limit is ";
    wait_deadline const deadline(5000);
    for (;;) {
        std::size_t const at = engine.err_text().find(key, from);
        if (at != std::string::npos && engine.err_text().find(" ms\n", at) != std::string::npos)
            return std::stoll(engine.err_text().substr(at + key.size()));
        if (deadline.passed()) return -1;
        usleep(1000);
    }
}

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
    std::size_t const from = engine.err_text().size();
    engine.send("go wtime 1000 btime 1000");
    std::string const reply = engine.best_move(5000);
    EXPECT_TRUE(game_record().is_legal(reply)) << "'" << reply << "'";
    // A second on the clock and no increment: the engine plans a small part of it.
    int64_t const planned = planned_time_ms(engine, from);
    EXPECT_GT(planned, 0) << engine.err_text();
    EXPECT_LE(planned, 100);
    // "Elapsed: " follows the reply on the other stream: collect it all first.
    engine.finish(10000);
    EXPECT_TRUE(contains(engine.err_text(), "Elapsed: "));
}

TEST(UciSession, TimeLimitsOfTheClockRule) {
    // The limit each go prints: the margin stays out of the plan, a clock at
    // or below the increment still plans about it, a short movetime keeps
    // half of itself.
    struct row {
        char const* go;
        char const* limit;
    };
    row const rows[] = {
        {"go wtime 5000 btime 5000 winc 50 binc 50", "Current move time limit is 175 ms"},
        {"go wtime 1000 btime 1000 winc 1000 binc 1000", "Current move time limit is 800 ms"},
        {"go wtime 500 btime 500 winc 1000 binc 1000", "Current move time limit is 300 ms"},
        {"go movetime 100", "Current move time limit is 50 ms"},
    };
    uci_session engine(test_args({"uci"}));
    handshake(engine);
    for (row const& r : rows) {
        SCOPED_TRACE(r.go);
        engine.send("position startpos");
        std::size_t const before = engine.err_text().size();
        engine.send(r.go);
        EXPECT_FALSE(engine.best_move(5000).empty());
        ASSERT_GE(search_time_ms(engine, before), 0);
        EXPECT_TRUE(contains(engine.err_text().substr(before), r.limit)) << engine.err_text().substr(before);
    }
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
        // The last move before a control may use all but the margin; a
        // fixed move time keeps the margin.
        {"go wtime 300 btime 300 movestogo 1", "Current move time limit is 250 ms\n"},
        {"go movetime 100", "Current move time limit is 50 ms\n"},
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
    // Kings side by side: refused, so king-takes-king is never searched. The
    // game record stays as it was, its side to move with it, never the side
    // the refused text names.
    rows.push_back({"position fen 8/8/8/8/8/8/8/Kk6 b - - 0 1", game_record(), "failed to set position\n"});
    rows.push_back({"position startpos moves e2e4\nposition fen 8/8/8/8/8/8/8/Kk6 w - - 0 1", game_record(),
                    "failed to set position\n"});
    ASSERT_TRUE(rows.back().expected.play("e2e4"));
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
    // time bonus behind: the next timed search gets the time limit that a
    // fresh engine sets for it.
    std::string const timed_go = "go wtime 4000 btime 4000";
    int64_t fresh_plan = -1;
    {
        uci_session fresh(test_args({"uci"}));
        handshake(fresh);
        fresh.send("position startpos moves d2d4 d7d5");
        fresh.send(timed_go);
        EXPECT_TRUE(expected.is_legal(fresh.best_move(5000)));
        fresh_plan = planned_time_ms(fresh, 0);
        ASSERT_GT(fresh_plan, 0) << fresh.err_text();
    }
    engine.send("stop");
    engine.send("position startpos moves d2d4 d7d5");
    std::size_t const from = engine.err_text().size();
    engine.send(timed_go);
    auto lines = engine.read_until("bestmove ", 5000);
    ASSERT_TRUE(lines.has_value());
    EXPECT_EQ(planned_time_ms(engine, from), fresh_plan) << engine.err_text().substr(from);
    EXPECT_TRUE(expected.is_legal(bestmove_of(*lines)));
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
    ASSERT_TRUE(engine.read_until("info ", 10000).has_value()) << "the search did not start";
    engine.close_input();
    EXPECT_EQ(engine.finish(5000), 0);
}

TEST(UciSession, KnightPromotionMateIsSentAsA7a8nWithScoreMate) {
    std::string const fen = "1bbq4/Ppkp4/2pp4/8/8/8/8/7K w - - 0 1";
    uci_session engine(test_args({"uci"}));
    handshake(engine);
    engine.send("position fen " + fen);
    engine.send("go wtime 60000 btime 60000");  // the mate ends the search at once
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

TEST(UciSession, SetoptionChangesOnlyWhatItCanRead) {
    struct row {
        std::string line;
        std::string report;  // empty: accepted without a word
    };
    std::vector<row> const rows = {
        {"setoption name Skill value 3", "unknown option: Skill\n"},
        {"setoption name Skill Level value 21", "invalid value for option Skill Level: 21\n"},
        {"setoption name UCI_Elo value 2701", "invalid value for option UCI_Elo: 2701\n"},
        {"setoption name Hash value huge", "invalid value for option Hash: huge\n"},
        {"setoption name threads value 0", "invalid value for option Threads: 0\n"},
        {"setoption name Threads value 1025", "invalid value for option Threads: 1025\n"},
        {"setoption name OwnBook value maybe", "invalid value for option OwnBook: maybe\n"},
        {"setoption name Move Overhead value -1", "invalid value for option Move Overhead: -1\n"},
        {"setoption value 3", "invalid setoption command: setoption value 3\n"},
        {"setoption name ponder value true", ""},
        {"setoption name ownbook value false", ""},
        {"setoption name move overhead value 0", ""},
    };
    uci_session engine(test_args({"uci"}));
    handshake(engine);
    expect_ready(engine);
    int const threads = process_threads(engine.pid());
    for (row const& r : rows) {
        SCOPED_TRACE(r.line);
        std::size_t const before = engine.err_text().size();
        engine.send(r.line);
        expect_ready(engine);
        std::string const reported = engine.err_text().substr(before);
        EXPECT_EQ(reported, r.report);
        EXPECT_EQ(process_threads(engine.pid()), threads);
    }
    engine.send("position startpos");
    engine.send("go depth 3");
    EXPECT_TRUE(game_record().is_legal(bestmove_of(search_lines(engine, 10000))));
    EXPECT_TRUE(engine.out_lines().size() > 0);
    engine.finish();
    EXPECT_FALSE(contains(engine.out_text(), "unknown") || contains(engine.out_text(), "invalid"));
}

TEST(UciSession, HashAndThreadsChangeBetweenSearches) {
    struct row {
        std::vector<std::string> options;
        int threads;               // search threads afterwards
        bool beyond_room = false;  // the table asked for does not fit: smaller ones are tried
    };
    // The largest Hash value asks for far more than any machine has. The
    // engine gets a little less than 1 GiB of room for it (with the room of
    // the 4 MiB table it gives up), so its table falls back to 512 MiB on
    // any machine and leaves the rest to the search threads; the room stays
    // for the rest of the session. The
    // sanitizers' runtimes map memory of their own as a program runs (a
    // shadow for each mapping, the threads' bookkeeping), so a sanitized
    // program gets no limit and asks for a table that fits.
    bool const limits_room = !sanitized_programs;
    std::string const largest_hash = limits_room ? "2147483647" : "100";
    std::vector<row> const rows = {
        {{"setoption name Hash value 1"}, 1},
        {{"setoption name Threads value 4"}, 4},
        {{"setoption name Threads value 1"}, 1},
        {{"setoption name Hash value " + largest_hash, "setoption name Threads value 3"}, 3, limits_room},
        {{"setoption name Clear Hash"}, 3, limits_room},
        {{"setoption name Hash value 8", "setoption name Threads value 2"}, 2},
    };
    uci_session engine(test_args({"uci"}));
    handshake(engine);
    expect_ready(engine);
    // The process's own threads; test_args asks for a single search thread.
    // None has ended yet, so none is still counted after its end.
    int const others = process_threads(engine.pid()) - pool_threads(1);
    bool limited = false;
    for (row const& r : rows) {
        SCOPED_TRACE(r.options.front());
        std::size_t const reported = engine.err_text().size();
        if (r.beyond_room && !limited) {
            ASSERT_TRUE(limit_address_space(engine.pid(), (uint64_t(1) << 30) - (uint64_t(32) << 20)));
            limited = true;
        }
        for (std::string const& line : r.options) engine.send(line);
        expect_ready(engine, 60000);
        EXPECT_EQ(settled_threads(engine.pid(), others + pool_threads(r.threads)) - others,
                  pool_threads(r.threads));
        EXPECT_EQ(contains(engine.err_text().substr(reported), "Memory allocation failed: "), r.beyond_room)
            << engine.err_text().substr(reported);
        engine.send("position startpos moves e2e4");
        engine.send("go depth 5");
        std::vector<std::string> const lines = search_lines(engine, 20000);
        game_record expected;
        ASSERT_TRUE(expected.play("e2e4"));
        EXPECT_TRUE(expected.is_legal(bestmove_of(lines)));
        EXPECT_EQ(info_number(last_info(lines), "depth"), 5);
    }
    EXPECT_EQ(engine.finish(), 0);
    EXPECT_FALSE(contains(engine.err_text(), "unknown")) << engine.err_text();
}

TEST(UciSession, OptionsSetDuringASearchTakeEffectAfterIt) {
    uci_session engine(test_args({"uci"}));
    handshake(engine);
    expect_ready(engine);
    int const others = process_threads(engine.pid()) - pool_threads(1);
    engine.send("position startpos");
    engine.send("go infinite");
    engine.send("setoption name Threads value 3");
    engine.send("setoption name Hash value 4");
    engine.send("setoption name Clear Hash");
    // A busy engine answers at once and keeps searching.
    expect_ready(engine, 2000);
    for (std::string const& line : engine.lines_within(300))
        EXPECT_FALSE(starts_with(line, "bestmove")) << line;
    // The old pool, and the thread that reports progress while a search runs.
    EXPECT_EQ(process_threads(engine.pid()) - others, pool_threads(1) + 1);
    EXPECT_TRUE(contains(engine.err_text(), "option Threads takes effect when the search has ended\n"));
    EXPECT_TRUE(contains(engine.err_text(), "option Hash takes effect when the search has ended\n"));
    engine.send("stop");
    EXPECT_TRUE(game_record().is_legal(bestmove_of(search_lines(engine, 5000))));
    expect_ready(engine);
    EXPECT_EQ(settled_threads(engine.pid(), others + pool_threads(3)) - others, pool_threads(3));
    engine.send("position startpos");
    engine.send("go depth 4");
    EXPECT_TRUE(game_record().is_legal(bestmove_of(search_lines(engine, 10000))));
    EXPECT_EQ(engine.finish(), 0);
}

TEST(UciSession, EachGoLimitEndsTheSearch) {
    char const* const mate_in_three = "k4r2/1R4pb/1pQp1n1p/3P4/5p1P/3P2P1/r1q1R2K/8 w - - 0 1";
    // A check gets the lines up to the reply and the search time the engine
    // measured ("Elapsed: "), which leaves out how long the pipes held the
    // lines up, and returns what is wrong (empty when nothing is). On a
    // loaded machine a search may still be held up now and then, so a time
    // has three tries; a wrong limit fails all three.
    using check = std::function<std::string(std::vector<std::string> const&, int64_t)>;
    struct row {
        std::vector<std::string> commands;  // the last one is the "go"
        check test;
        int tries = 1;
    };
    // A sanitized program needs longer to wind a search up once its time has come.
    // On a loaded machine the threads that end it are scheduled late too:
    // the margins still tell each limit from the others.
    constexpr int64_t late_percent = sanitized_programs ? 35 : 30;
    auto const took_about = [](int64_t ms) -> check {
        return [ms](std::vector<std::string> const&, int64_t took) {
            bool const near = took >= ms * 95 / 100 && took <= ms * (100 + late_percent) / 100;
            return near ? "" : "took " + std::to_string(took) + " ms, not " + std::to_string(ms) + " ms";
        };
    };
    std::vector<row> const rows = {
        {{"position startpos", "go movetime 1000"}, took_about(950), 3},
        {{"setoption name Move Overhead value 300", "position startpos", "go movetime 1000"},
         took_about(700),
         3},
        {{"setoption name Move Overhead value 50", "position startpos moves d2d4", "go depth 12"},
         [](std::vector<std::string> const& lines, int64_t) {
             return info_number(last_info(lines), "depth") == 12 ? "" : "last report: " + last_info(lines);
         }},
        {{"position startpos moves e2e4 c7c5", "go nodes 200000"},
         [](std::vector<std::string> const& lines, int64_t) {
             int64_t const nodes = info_number(last_info(lines), "nodes");
             return nodes >= 180000 && nodes <= 220000 ? "" : "last report: " + last_info(lines);
         }},
        {{std::string("position fen ") + mate_in_three, "go mate 3"},
         [](std::vector<std::string> const& lines, int64_t) {
             bool const mate =
                 starts_with(lines.back(), "bestmove b7b6") && contains(last_info(lines), " score mate 3 ");
             return mate ? "" : lines.back() + " after " + last_info(lines);
         }},
        // With the clock too, the first limit reached ends the search.
        {{"position startpos", "go wtime 100000 btime 100000 movetime 300"}, took_about(250), 3},
        {{"position startpos", "go wtime 8000 btime 8000 movetime 5000"},
         [](std::vector<std::string> const&, int64_t took) {
             bool const near = took <= 200 * (100 + late_percent) / 100;
             return near ? "" : "took " + std::to_string(took) + " ms, not 200 ms";
         },
         3},
    };
    uci_session engine(test_args({"--nobook", "uci"}));
    handshake(engine, false);
    for (row const& r : rows) {
        SCOPED_TRACE(r.commands.back());
        std::string failure;
        for (int attempt = 0; attempt < r.tries; ++attempt) {
            engine.send("ucinewgame");
            for (std::string const& command : r.commands) {
                if (&command == &r.commands.back()) expect_ready(engine);
                engine.send(command);
            }
            std::size_t const before = engine.err_text().size();
            std::vector<std::string> const lines = search_lines(engine, 30000);
            ASSERT_FALSE(lines.empty());
            failure = r.test(lines, search_time_ms(engine, before));
            if (failure.empty()) break;
        }
        EXPECT_EQ(failure, "");
    }
}

TEST(UciSession, PonderSearchesUntilPonderhitOrStop) {
    game_record expected;
    ASSERT_TRUE(expected.play("e2e4") && expected.play("e7e5"));
    struct row {
        std::string go;
        std::string then;  // "ponderhit" or "stop", sent after 400 ms
        int at_most_ms;    // of search time, as the engine measures it from its start
    };
    std::vector<row> const rows = {
        // 4 s on the clock gives a 100 ms limit, already spent: the reply comes at once.
        {"go ponder wtime 4000 btime 4000", "ponderhit", 400 + 300},
        // 60 s gives 1.5 s counted from the start of the ponder search.
        {"go ponder wtime 60000 btime 60000 winc 0 binc 0", "ponderhit", 1500 + 100},
        {"go ponder wtime 60000 btime 60000", "stop", 400 + 300},
        {"go ponder movetime 5000", "stop", 400 + 300},
    };
    uci_session engine(test_args({"--nobook", "uci"}));
    handshake(engine, false);
    for (row const& r : rows) {
        SCOPED_TRACE(r.go + ", then " + r.then);
        engine.send("position startpos moves e2e4 e7e5");
        expect_ready(engine);
        std::size_t const before = engine.err_text().size();
        engine.send(r.go);
        for (std::string const& line : engine.lines_within(400))
            EXPECT_FALSE(starts_with(line, "bestmove")) << "a ponder search answered by itself";
        engine.send(r.then);
        std::vector<std::string> const lines = search_lines(engine, 5000);
        ASSERT_FALSE(lines.empty());
        EXPECT_LE(search_time_ms(engine, before), r.at_most_ms);
        std::istringstream reply(lines.back());
        std::string word, best, ponder, reply_move;
        reply >> word >> best >> ponder >> reply_move;
        EXPECT_TRUE(expected.is_legal(best)) << lines.back();
        // The expected reply rides along with "ponder", and is legal after the move.
        EXPECT_EQ(ponder, "ponder") << lines.back();
        game_record after = expected;
        ASSERT_TRUE(after.play(best));
        EXPECT_TRUE(after.is_legal(reply_move)) << lines.back();
    }
    engine.send("ponderhit");
    expect_ready(engine);
    EXPECT_TRUE(contains(engine.err_text(), "ponderhit without a ponder search\n"));
}

// The deepest "info depth" of a search's lines; whether any showed a mate.
struct search_view {
    int deepest = 0;
    bool mate_shown = false;
    std::string best;
};
search_view view_of(std::vector<std::string> const& lines) {
    search_view v;
    for (std::string const& line : lines) {
        std::istringstream words(line);
        std::string word;
        while (words >> word) {
            if (word == "depth" && words >> word) v.deepest = std::max(v.deepest, std::stoi(word));
            if (word == "mate") v.mate_shown = true;
        }
    }
    v.best = bestmove_of(lines);
    return v;
}

TEST(UciSession, StrengthOptionsWeakenTheSearchUntilFullStrengthIsAskedFor) {
    // Kc5 and Kd5 mate in three. Full strength proves a mate; a weak level
    // searches two plies and draws among its best lines: it neither proves
    // the mate nor plays its first move, nor sits on its clock.
    std::string const mate_in_three = "position fen k7/8/8/8/2K5/8/8/1Q6 w - - 0 1";
    std::string const go = "go wtime 60000 btime 60000";
    struct row {
        std::vector<std::string> options;  // set before the search
        bool weak;
    };
    std::vector<row> const rows = {
        {{}, false},
        {{"UCI_LimitStrength value true", "UCI_Elo value 1000"}, true},
        {{"UCI_LimitStrength value false"}, false},  // UCI_Elo alone weakens nothing
        {{"Skill Level value 0"}, true},
        {{"UCI_LimitStrength value true", "UCI_Elo value 2700"}, false},  // the top of the scale
        {{"UCI_LimitStrength value false", "Skill Level value 20"}, false},
    };
    uci_session engine(test_args({"--seed", "1"}));
    handshake(engine);
    for (row const& r : rows) {
        std::string trace;
        for (std::string const& o : r.options) {
            engine.send("setoption name " + o);
            trace += o + "; ";
        }
        SCOPED_TRACE(trace);
        // The mate that an earlier search stored would be seen at any depth.
        engine.send("setoption name Clear Hash");
        engine.send(mate_in_three);
        expect_ready(engine);
        std::size_t const before = engine.err_text().size();
        engine.send(go);
        search_view const v = view_of(search_lines(engine, 10000));
        if (r.weak) {
            EXPECT_LE(v.deepest, plan_for_elo(lowest_elo).depth);
            EXPECT_FALSE(v.mate_shown);
            EXPECT_TRUE(v.best != "c4c5" && v.best != "c4d5") << v.best;
            // The clock would give this move 1.5 s.
            EXPECT_LT(search_time_ms(engine, before), sanitized_programs ? 1000 : 200)
                << "a weak move took its time";
        } else {
            EXPECT_TRUE(v.mate_shown);
        }
    }

    // A weak level that is done at once still waits for "ponderhit".
    engine.send("setoption name Skill Level value 0");
    engine.send(mate_in_three + " moves c4c5 a8b8");
    expect_ready(engine);
    engine.send("go ponder wtime 60000 btime 60000");
    for (std::string const& line : engine.lines_within(300))
        EXPECT_FALSE(starts_with(line, "bestmove")) << "a ponder search answered by itself";
    engine.send("ponderhit");
    EXPECT_FALSE(search_lines(engine, 5000).empty());
}

TEST(UciSession, EloOnTheCommandLineSetsTheStrengthOptions) {
    uci_session engine(test_args({"--elo", "1000", "--seed", "1"}));
    engine.send("uci");
    std::vector<std::string> const options =
        engine.read_until("uciok", 10000).value_or(std::vector<std::string>{});
    auto const has = [&](std::string const& line) {
        return std::find(options.begin(), options.end(), line) != options.end();
    };
    EXPECT_TRUE(has("option name UCI_LimitStrength type check default true"));
    EXPECT_TRUE(has("option name UCI_Elo type spin default 1000 min 1000 max 2700"));
    engine.send("position fen k7/8/8/8/2K5/8/8/1Q6 w - - 0 1");
    engine.send("go wtime 60000 btime 60000");
    search_view const v = view_of(search_lines(engine, 10000));
    EXPECT_LE(v.deepest, plan_for_elo(lowest_elo).depth);
    EXPECT_FALSE(v.mate_shown);
    engine.close_input();
    EXPECT_EQ(engine.finish(10000), 0);
}

TEST(UciSession, SearchesWithoutLimitsWaitForStop) {
    // Mate in one: the search ends by itself almost at once, yet an unbounded
    // search must not answer before "stop". The same for a root without moves.
    std::string const mate_in_one = "position fen 6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1";
    std::string const mated = "position fen 7k/8/8/8/8/8/5PPP/r5K1 w - - 0 1";
    struct row {
        std::string position;
        std::string go;
        std::string reply;
    };
    std::vector<row> const rows = {
        {mate_in_one, "go infinite", "bestmove a1a8"}, {mate_in_one, "go", "bestmove a1a8"},
        {mate_in_one, "go depth 0", "bestmove a1a8"},  {mated, "go infinite", "bestmove (none)"},
        {mate_in_one, "go ponder", "bestmove a1a8"},
    };
    uci_session engine(test_args({"uci"}));
    handshake(engine);
    for (row const& r : rows) {
        SCOPED_TRACE(r.position + ", " + r.go);
        engine.send(r.position);
        engine.send(r.go);
        for (std::string const& line : engine.lines_within(500))
            EXPECT_FALSE(starts_with(line, "bestmove")) << "answered before stop";
        engine.send("stop");
        std::vector<std::string> const lines = search_lines(engine, 3000);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), r.reply);
    }
}

TEST(UciSession, ARootWithoutMovesAnswersBestmoveNone) {
    struct row {
        std::string fen;
        std::string report;
    };
    std::vector<row> const rows = {
        {"7k/8/8/8/8/8/5PPP/r5K1 w - - 0 1", "BLACK WINS\n"},
        {"R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1", "WHITE WINS\n"},
        {"7k/8/8/8/8/8/5q2/7K w - - 0 1", "DRAW\n"},
        {"7k/5Q2/8/8/8/8/8/K7 b - - 0 1", "DRAW\n"},
    };
    uci_session engine(test_args({"uci"}));
    handshake(engine);
    for (row const& r : rows) {
        SCOPED_TRACE(r.fen);
        std::size_t const before = engine.err_text().size();
        engine.send("position fen " + r.fen);
        engine.send("go wtime 1000 btime 1000");
        // The reply is the only line on standard output: no info, no empty line.
        auto lines = engine.read_until("bestmove", 5000);
        ASSERT_TRUE(lines.has_value());
        EXPECT_EQ(*lines, std::vector<std::string>{"bestmove (none)"});
        EXPECT_TRUE(contains(engine.err_text().substr(before), r.report)) << engine.err_text().substr(before);
    }
    expect_ready(engine);
    EXPECT_EQ(engine.finish(), 0);
    EXPECT_FALSE(contains(engine.out_text(), "\n\n"));
}

TEST(UciSession, QuitEndsTheProgramWithItsInputStillOpen) {
    struct row {
        std::vector<std::string> before;  // sent before "quit"
    };
    std::vector<row> const rows = {
        {{}},
        {{"position startpos", "go infinite"}},
        {{"position startpos moves e2e4", "go ponder wtime 60000 btime 60000"}},
        {{"position fen 6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", "go infinite"}},  // finished, waiting for stop
        {{"position startpos", "go wtime 600000 btime 600000"}},
        {{"position startpos", "go infinite", "go infinite"}},
    };
    // The program ends within about 20 ms of "quit"; waiting for any of
    // these searches would take from many seconds to forever. The bound
    // leaves room for a loaded machine, and ten times as much for a
    // sanitized program, which checks its memory for leaks at the end.
    int const scale = sanitized_programs ? 10 : 1;
    for (bool connected : {true, false}) {
        for (row const& r : rows) {
            SCOPED_TRACE((connected ? "" : "before the handshake: ") + std::to_string(&r - rows.data()));
            uci_session engine(test_args({"uci"}));
            if (connected) handshake(engine);
            for (std::string const& line : r.before) engine.send(line);
            if (connected) {
                // The quit is to end a running search: its first report
                // shows it has begun.
                bool const searches = std::any_of(r.before.begin(), r.before.end(),
                                                  [](std::string const& l) { return starts_with(l, "go "); });
                if (searches) {
                    ASSERT_TRUE(engine.read_until("info ", 10000).has_value()) << "the search did not start";
                }
                expect_ready(engine);
            } else {
                // Once this is reported, start-up is over and the lines before it were read.
                engine.send("isready");
                wait_deadline const up(10000);
                while (!contains(engine.err_text(), "not connected: isready") && !up.passed()) usleep(1000);
            }
            engine.send("quit");
            EXPECT_TRUE(engine.wait_for_exit(5000 * scale))
                << "still running " << 5 * scale << " s after quit";
            EXPECT_EQ(engine.finish(5000), 0);
            EXPECT_TRUE(engine.exited());
        }
    }
}

TEST(UciSession, CarriageReturnsBeforeTheLineEndAreDropped) {
    uci_session engine(test_args());  // no mode word: "uci\r" must choose UCI
    engine.send("uci\r");
    auto lines = engine.read_until("uciok", 10000);
    ASSERT_TRUE(lines.has_value());
    EXPECT_EQ(lines->front(), "id name Zanthor");
    engine.send("isready\r");
    EXPECT_EQ(engine.read_line(5000), "readyok");
    engine.send("setoption name Threads value 2\r");
    engine.send("position startpos moves e2e4\r");
    engine.send("go infinite\r");
    for (std::string const& line : engine.lines_within(300))
        EXPECT_FALSE(starts_with(line, "bestmove")) << line;
    engine.send("stop\r");
    game_record expected;
    ASSERT_TRUE(expected.play("e2e4"));
    EXPECT_TRUE(expected.is_legal(bestmove_of(search_lines(engine, 3000))));
    engine.send("quit\r");
    EXPECT_TRUE(engine.wait_for_exit(1000));
    EXPECT_EQ(engine.finish(), 0);
    EXPECT_FALSE(contains(engine.err_text(), "unknown")) << engine.err_text();
}

// The pairs of an "info" text up to "pv", and the variation's moves.
struct parsed_info {
    std::map<std::string, std::string> pairs;
    std::vector<std::string> pv;
    explicit parsed_info(std::string const& info) {
        std::istringstream words(info);
        for (std::string key, value; words >> key;) {
            if (key == "pv") {
                for (std::string m; words >> m;) pv.push_back(m);
                break;
            }
            if (key == "lowerbound" || key == "upperbound") {
                pairs[key] = "";
                continue;
            }
            words >> value;
            if (key == "score") {
                std::string number;
                words >> number;
                value += " " + number;
            }
            pairs[key] = value;
        }
    }
    int number(std::string const& key) const { return pairs.count(key) ? std::stoi(pairs.at(key)) : -1; }
    // The score in centipawns; a mate in n counts as 30000 - n.
    int score() const {
        std::string const& s = pairs.at("score");
        int const n = std::stoi(s.substr(s.find(' ') + 1));
        return s.compare(0, 4, "mate") != 0 ? n : n > 0 ? 30000 - n : -30000 - n;
    }
};

// The score of the last line of a search.
int final_score(std::vector<std::string> const& lines) { return parsed_info(last_info(lines)).score(); }

// MultiPV k: every iteration ends with k lines, ranks 1 to k in order, each
// of another root move (one of searchmoves when given), scores best first,
// each an exact score: one search of that move alone at the same depth
// scores it the same, but for the noise that the table's other contents
// bring (counted over the whole table and reported).
TEST(UciSession, MultiPvShowsTheBestMovesEachWithItsExactScore) {
    struct row {
        int threads;
        int multipv;
        std::string position;
        std::string go;
        int lines;  // expected per iteration
    };
    std::vector<row> const rows = {
        {1, 3, "startpos", "go depth 8", 3},
        {1, 3, "fen r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3", "go depth 9", 3},
        {1, 3, "fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", "go depth 7", 3},
        {3, 3, "fen 8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", "go depth 10", 3},
        {1, 3, "startpos", "go depth 6 searchmoves a2a3 g1f3", 2},
        // Fewer legal moves than lines: every move once.
        {1, 5, "fen 6rk/8/8/8/8/8/P7/7K w - - 0 1", "go depth 6", 3},
    };
    int compared = 0, differing = 0;
    int const score_tolerance = 20;
    for (row const& r : rows) {
        SCOPED_TRACE(r.position + " " + r.go);
        std::vector<std::string> const args = {
            "--threads", std::to_string(r.threads), "--memory", "16", "--nobook", "uci"};
        uci_session engine(args);
        engine.send("uci");
        ASSERT_TRUE(engine.read_until("uciok", 10000));
        engine.send("setoption name MultiPV value " + std::to_string(r.multipv));
        engine.send("position " + r.position);
        engine.send(r.go);
        std::vector<std::string> const lines = search_lines(engine, 60000);
        std::map<int, std::vector<parsed_info>> by_depth;
        for (std::string const& line : lines)
            if (starts_with(line, "info depth ") && contains(line, " pv "))
                by_depth[parsed_info(line.substr(5)).number("depth")].push_back(parsed_info(line.substr(5)));
        ASSERT_FALSE(by_depth.empty());
        std::size_t const searchmoves = r.go.find("searchmoves ");
        std::string const allowed = searchmoves == std::string::npos ? "" : r.go.substr(searchmoves);
        for (auto const& [depth, infos] : by_depth) {
            SCOPED_TRACE(depth);
            ASSERT_EQ(infos.size(), size_t(r.lines));
            std::set<std::string> firsts;
            for (int k = 0; k < r.lines; ++k) {
                parsed_info const& info = infos[size_t(k)];
                EXPECT_EQ(info.number("multipv"), r.lines > 1 ? k + 1 : -1);
                EXPECT_FALSE(info.pairs.count("lowerbound") || info.pairs.count("upperbound"));
                ASSERT_FALSE(info.pv.empty());
                firsts.insert(info.pv.front());
                if (!allowed.empty()) {
                    EXPECT_TRUE(contains(allowed, " " + info.pv.front())) << info.pv.front();
                }
                if (k > 0) {
                    EXPECT_LE(info.score(), infos[size_t(k) - 1].score());
                }
            }
            EXPECT_EQ(firsts.size(), size_t(r.lines));
        }
        EXPECT_EQ(bestmove_of(lines), by_depth.rbegin()->second.front().pv.front());
        // Each line of the last iteration against a search of its move alone.
        std::string const depth = std::to_string(by_depth.rbegin()->first);
        for (parsed_info const& info : by_depth.rbegin()->second) {
            uci_session single(args);
            single.send("uci");
            single.send("position " + r.position);
            single.send("go depth " + depth + " searchmoves " + info.pv.front());
            std::vector<std::string> const alone = search_lines(single, 60000);
            ++compared;
            // The selective search's tree depends on the window and on what the
            // history has learnt, so a score may move by a few points.
            differing += std::abs(final_score(alone) - info.score()) > score_tolerance;
        }
    }
    std::cout << "MultiPV scores more than " << score_tolerance
              << " points off a search of the move alone: " << differing << " of " << compared << std::endl;
    EXPECT_LE(differing * 2, compared);
}

// Every line of a search carries depth, seldepth, nodes, score, time, nps,
// hashfull and a variation as long as the search proved it (completed from
// the table); none shows the unsearched move of depth 0. A first move whose
// aspiration window fails is shown with its bound before its exact score.
TEST(UciSession, InfoLinesCarryTheFullOutput) {
    struct row {
        std::string position;
        std::string go;
        int bound_depth;  // where a bound is expected (with this seed); 0: anywhere or nowhere
        std::string bound;
    };
    std::vector<row> const rows = {
        {"startpos", "go depth 9", 0, ""},
        {"fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", "go depth 7", 5,
         "upperbound"},
        {"fen 8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", "go depth 11", 0, ""},
    };
    for (row const& r : rows) {
        SCOPED_TRACE(r.position);
        uci_session engine(test_args({"--seed", "1", "uci"}));
        handshake(engine);
        engine.send("position " + r.position);
        engine.send(r.go);
        std::vector<std::string> const lines = search_lines(engine, 30000);
        game_record root(r.position == "startpos" ? "" : r.position.substr(4));
        bool bound_seen = r.bound_depth == 0;
        for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
            SCOPED_TRACE(lines[i]);
            if (contains(lines[i], " currmove ")) continue;  // a slow machine's progress report
            parsed_info const info(lines[i].substr(5));
            int const depth = info.number("depth");
            EXPECT_GE(depth, 1);
            EXPECT_GE(info.number("seldepth"), depth);
            for (char const* key : {"nodes", "time", "nps", "hashfull"})
                EXPECT_GE(info.number(key), 0) << key;
            EXPECT_LE(info.number("hashfull"), 1000);
            ASSERT_FALSE(info.pv.empty());
            // The variation is legal from the root, and at depth 6 and more
            // reaches at least four plies.
            game_record line = root;
            for (std::string const& m : info.pv) EXPECT_TRUE(line.play(m)) << m;
            if (depth >= 6) {
                EXPECT_GE(info.pv.size(), 4u);
            }
            bool const bound = info.pairs.count("upperbound") || info.pairs.count("lowerbound");
            if (!bound) continue;
            bound_seen = bound_seen || (depth == r.bound_depth && info.pairs.count(r.bound));
            // The exact score of that depth follows (after any progress report,
            // and after the bounds of a window that widens again).
            std::size_t j = i + 1;
            auto const skipped = [&](std::string const& l) {
                if (contains(l, " currmove ")) return true;
                parsed_info const later(l.substr(5));
                return later.number("depth") == depth &&
                       (later.pairs.count("upperbound") || later.pairs.count("lowerbound"));
            };
            while (j + 1 < lines.size() && skipped(lines[j])) ++j;
            parsed_info const next(lines[j].substr(5));
            EXPECT_EQ(next.number("depth"), depth);
            EXPECT_FALSE(next.pairs.count("upperbound") || next.pairs.count("lowerbound"));
        }
        EXPECT_TRUE(bound_seen) << r.bound << " at depth " << r.bound_depth;
    }
}

// A long search reports about once a second, with the root move it is
// searching, but never before it has run a second.
TEST(UciSession, ProgressLinesComeAboutOnceASecond) {
    uci_session engine(test_args({"uci"}));
    handshake(engine);
    engine.send("position startpos moves e2e4 c7c5");
    engine.send("go infinite");
    std::vector<std::string> lines = engine.lines_within(1300);
    // Frozen past the report due at 2 s, as a busy machine may hold it up:
    // that report comes late, and the next one a second after it.
    kill(engine.pid(), SIGSTOP);
    std::this_thread::sleep_for(std::chrono::milliseconds(2200));
    kill(engine.pid(), SIGCONT);
    std::vector<std::string> const later = engine.lines_within(1700);
    lines.insert(lines.end(), later.begin(), later.end());
    engine.send("stop");
    std::vector<std::string> const rest = search_lines(engine, 5000);
    lines.insert(lines.end(), rest.begin(), rest.end());
    game_record root;
    ASSERT_TRUE(root.play("e2e4") && root.play("c7c5"));
    int progress = 0;
    int previous_time = 0;
    for (std::string const& line : lines) {
        if (!contains(line, " currmove ")) continue;
        SCOPED_TRACE(line);
        ++progress;
        parsed_info const info(line.substr(5));
        EXPECT_GE(info.number("time"), 1000);
        // Even a late report is not followed at once by another.
        EXPECT_GE(info.number("time") - previous_time, 900);
        previous_time = info.number("time");
        EXPECT_TRUE(root.is_legal(info.pairs.at("currmove")));
        EXPECT_GE(info.number("currmovenumber"), 1);
        EXPECT_LE(info.number("currmovenumber"), int(root.legal_moves().size()));
        EXPECT_TRUE(info.pv.empty());
        EXPECT_GE(info.number("nps"), 0);
        EXPECT_GE(info.number("hashfull"), 0);
    }
    // At 1 s, about 3.5 s and 4.5 s; a loaded machine may lose some of them.
    EXPECT_GE(progress, 1);
    EXPECT_LE(progress, 5);
}

TEST(UciSession, SearchMovesRestrictTheRootMoves) {
    uci_session engine(test_args({"--nobook", "uci"}));
    handshake(engine, false);
    struct row {
        std::string go;
        std::vector<std::string> allowed;  // empty: any legal move
        std::string report;
    };
    std::vector<row> const rows = {
        {"go depth 6 searchmoves a2a3 h2h3", {"a2a3", "h2h3"}, ""},
        {"go searchmoves g1h3 depth 5", {"g1h3"}, ""},
        {"go depth 4 searchmoves e7e5 b1a3", {"b1a3"}, "invalid move with searchmoves: e7e5\n"},
        {"go depth 4 searchmoves e2e5", {}, "invalid move with searchmoves: e2e5\n"},
    };
    for (row const& r : rows) {
        SCOPED_TRACE(r.go);
        std::size_t const before = engine.err_text().size();
        engine.send("position startpos");
        engine.send(r.go);
        std::vector<std::string> const lines = search_lines(engine, 10000);
        std::string const best = bestmove_of(lines);
        EXPECT_TRUE(game_record().is_legal(best)) << best;
        if (!r.allowed.empty()) {
            EXPECT_NE(std::find(r.allowed.begin(), r.allowed.end(), best), r.allowed.end()) << best;
        }
        EXPECT_TRUE(contains(engine.err_text().substr(before), r.report));
    }
}

TEST(UciSession, EveryGoIsAnsweredOnceAndInTurn) {
    // GUIs that do not wait for "bestmove" before the next command: every
    // "go" still gets its own reply, and no reply comes twice.
    uci_session engine(test_args({"--nobook", "uci"}));
    handshake(engine, false);
    engine.send("position startpos");
    engine.send("go depth 6\ngo depth 3\ngo infinite\nstop\ngo infinite\nstop\ngo wtime 500 btime 500");
    // A search that ends before the next "go" is read joins the game
    // record, and that "go" searches on from there; one read before it
    // searches the same position. Which of the two happened depends on the
    // timing, so each reply must be legal in one of the records the
    // replies before it may have made.
    std::vector<game_record> records(1);
    int replies = 0;
    while (auto lines = engine.read_until("bestmove ", 10000)) {
        std::string const reply = bestmove_of(*lines);
        std::vector<game_record> next;
        for (game_record const& r : records) {
            if (!r.is_legal(reply)) continue;
            next.push_back(r);
            next.push_back(r);
            next.back().play(reply);
        }
        EXPECT_FALSE(next.empty()) << lines->back();
        if (!next.empty()) records = std::move(next);
        if (++replies == 5) break;
    }
    EXPECT_EQ(replies, 5);
    for (std::string const& line : engine.lines_within(500))
        EXPECT_FALSE(starts_with(line, "bestmove")) << line;
    EXPECT_EQ(engine.finish(), 0);
}

TEST(UciSession, PipelinedSearchesAreAllAnswered) {
    // More searches than may wait: the later ones are answered at once, in
    // turn, none dropped.
    uci_session engine(test_args({"uci"}));
    handshake(engine);
    engine.send("position startpos moves e2e4");
    std::string text = "go depth 6";
    for (int i = 1; i < 20; ++i) text += "\ngo depth 6";
    engine.send(text);
    game_record expected;
    ASSERT_TRUE(expected.play("e2e4"));
    int replies = 0;
    while (replies < 20) {
        auto const lines = engine.read_until("bestmove ", 20000);
        if (!lines) break;
        ++replies;
        EXPECT_TRUE(expected.is_legal(bestmove_of(*lines))) << lines->back();
    }
    EXPECT_EQ(replies, 20);
    expect_ready(engine);
    EXPECT_EQ(engine.finish(), 0);
    EXPECT_FALSE(contains(engine.err_text(), "ignored")) << engine.err_text();
}

TEST(UciSessionThreaded, GoAndStopInQuickSuccessionAreEachAnswered) {
    // A pair every 2.5 ms, faster than a pool of several threads starts its
    // searches: every "go" still gets its "bestmove".
    int const pairs = sanitized_programs ? 300 : 1000;
    uci_session engine(test_args({"--threads", "4", "uci"}));
    engine.send("uci");
    ASSERT_TRUE(engine.read_until("uciok", 10000).has_value());
    for (int i = 0; i < pairs; ++i) {
        engine.send("position startpos\ngo infinite");
        usleep(1250);
        engine.send("stop");
        usleep(1250);
    }
    game_record const start;
    int replies = 0;
    wait_deadline const deadline(60000);
    while (replies < pairs && !deadline.passed()) {
        std::optional<std::string> const line = engine.read_line(deadline.left_ms());
        if (!line) break;
        if (!starts_with(*line, "bestmove ")) continue;
        ++replies;
        ASSERT_TRUE(start.is_legal(bestmove_of({*line}))) << *line;
    }
    EXPECT_EQ(replies, pairs);
    expect_ready(engine);
    for (std::string const& line : engine.lines_within(300))
        EXPECT_FALSE(starts_with(line, "bestmove")) << line;
    EXPECT_EQ(engine.finish(), 0);
}

// The program under an address-space limit, as on a machine short of
// memory: the table and the search threads give way, and the engine answers.
TEST(UciLowMemoryThreaded, SearchesUnderAnAddressSpaceLimit) {
    std::string const prlimit = "/usr/bin/prlimit";
    if (sanitized_programs) GTEST_SKIP() << "the sanitizers' shadow memory does not fit under a limit";
    if (access(prlimit.c_str(), X_OK) != 0) GTEST_SKIP() << "no " << prlimit;
    struct limit_case {
        std::string limit;
        std::vector<std::string> options;  // before the mode word
        std::string setup;                 // a command before "isready"
    };
    limit_case const cases[] = {
        {"--as=268435456", {}, ""},  // 256 MiB, default settings
        {"--as=536870912", {}, "setoption name Threads value 200"},
        {"--as=4294967296", {"--threads", "1000", "--memory", "64"}, ""},
    };
    std::string const fen = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3";
    game_record const expected(fen);
    for (limit_case const& c : cases) {
        SCOPED_TRACE(c.limit + " " + c.setup);
        std::vector<std::string> args = {c.limit, std::string(ZANTHOR_BINARY_DIR) + "/zanthor"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back("uci");
        uci_session engine(args, prlimit);
        engine.send("uci");
        ASSERT_TRUE(engine.read_until("uciok", 10000).has_value()) << engine.err_text();
        if (!c.setup.empty()) engine.send(c.setup);
        expect_ready(engine, 30000);
        engine.send("position fen " + fen);
        engine.send("go movetime 300");
        std::string const reply = engine.best_move(20000);
        EXPECT_TRUE(expected.is_legal(reply)) << "'" << reply << "' " << engine.err_text();
        expect_ready(engine);
        engine.send("quit");
        EXPECT_EQ(engine.finish(20000), 0) << engine.err_text();
        EXPECT_EQ(count_occurrences(engine.err_text(), "Not enough memory or threads"), 1u)
            << engine.err_text();
    }
}

TEST(UciSessionThreaded, CommandsRacingTheSearchesLeaveEveryGoAnsweredOnce) {
    // Commands in a random order and at random moments: every search that
    // was asked for is answered exactly once, and the program ends cleanly
    // (under ThreadSanitizer a race would end it with another status).
    uci_session engine(test_args({"--nobook", "uci"}));
    handshake(engine, false);
    uint32_t state = 20261220;
    auto const next = [&](uint32_t range) {
        state = state * 1103515245u + 12345u;
        return (state >> 16) % range;
    };
    int asked = 0;
    for (int i = 0; i < 200; ++i) {
        switch (next(10)) {
            case 0:
                engine.send("position startpos moves e2e4");
                break;
            case 1:
                engine.send("position startpos");
                break;
            case 2:
                engine.send("go infinite"), ++asked;
                break;
            case 3:
                engine.send("go ponder wtime 2000 btime 2000"), ++asked;
                break;
            case 4:
                engine.send("ponderhit");
                break;
            case 5:
                engine.send("stop");
                break;
            case 6:
                engine.send("go movetime " + std::to_string(next(20))), ++asked;
                break;
            case 7:
                engine.send("setoption name Threads value " + std::to_string(1 + next(3)));
                break;
            case 8:
                engine.send("setoption name Hash value " + std::to_string(1 + next(8)));
                break;
            case 9:
                engine.send(next(2) ? "isready" : "setoption name Clear Hash");
                break;
        }
        if (next(4) == 0) usleep(next(3000));
    }
    engine.send("stop");
    int replies = 0;
    wait_deadline const deadline(60000);
    auto const waiting = [&] { return replies < asked; };
    while (waiting() && !deadline.passed()) {
        if (std::optional<std::string> line = engine.read_line(100)) {
            if (!starts_with(*line, "bestmove ")) continue;
            ++replies;
            EXPECT_FALSE(contains(*line, "(none)")) << *line;
        } else {
            engine.send("stop");  // a ponder search that began after the last stop
        }
    }
    EXPECT_FALSE(waiting()) << replies << " replies to " << asked << " searches";
    expect_ready(engine);
    for (std::string const& line : engine.lines_within(300))
        EXPECT_FALSE(starts_with(line, "bestmove")) << line;
    engine.send("quit");
    EXPECT_TRUE(engine.wait_for_exit(10000));
    EXPECT_EQ(engine.finish(), 0) << engine.err_text().substr(0, 2000);
}

TEST(UciPonderThreaded, PonderHandOversAtRandomMomentsAreEachAnsweredOnce) {
    // go ponder, then after 0 to 50 ms (300 to 600 ms in one cycle of
    // eight) a ponderhit, a stop, or a ponderhit
    // followed at once by a new position and a timed go (the next search
    // arrives during the hand-over), at one, two and sixteen threads. Every
    // go gets exactly one bestmove, in time. ZANTHOR_PONDER_CYCLES sets the
    // cycles per thread count for a long run (1000).
    char const* const wanted = std::getenv("ZANTHOR_PONDER_CYCLES");
    int const cycles = wanted ? std::max(1, std::atoi(wanted)) : sanitized_programs ? 12 : 40;
    uint32_t state = 26;
    auto const next = [&](uint32_t range) {
        state = state * 1103515245u + 12345u;
        return (state >> 16) % range;
    };
    for (int threads : {1, 2, 16}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        uci_session engine(test_args({"uci"}));
        handshake(engine);
        engine.send("setoption name Threads value " + std::to_string(threads));
        expect_ready(engine);
        int answered = 0;
        int asked = 0;
        for (int i = 0; i < cycles && answered == asked; ++i) {
            engine.send(i % 2 ? "position startpos moves e2e4" : "position startpos moves e2e4 e7e5");
            engine.send("go ponder wtime 1000 btime 1000"), ++asked;
            // One cycle in eight ponders long enough for helpers to join.
            usleep(useconds_t((i % 8 == 7 ? 300 + next(300) : next(51)) * 1000));
            switch (next(3)) {
                case 0:
                    engine.send("ponderhit");
                    break;
                case 1:
                    engine.send("stop");
                    break;
                case 2:
                    engine.send("ponderhit\nposition startpos moves d2d4\ngo wtime 300 btime 300"), ++asked;
                    break;
            }
            while (answered < asked) {
                std::optional<std::vector<std::string>> const lines = engine.read_until("bestmove ", 10000);
                if (!lines) break;
                ++answered;
            }
        }
        EXPECT_EQ(answered, asked) << "a search was not answered";
        for (std::string const& line : engine.lines_within(200))
            EXPECT_FALSE(starts_with(line, "bestmove")) << "answered twice: " << line;
        engine.send("quit");
        EXPECT_TRUE(engine.wait_for_exit(10000));
        EXPECT_EQ(engine.finish(), 0);
    }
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

// A book move comes at once with the row's score as its line and a note
// that it is the book's.
TEST_F(UciBook, StartPositionIsAnsweredFromTheBookWithoutSearch) {
    uci_session engine(test_args({"uci"}, true), program);
    handshake(engine, true);  // which waits for the set-up, as a GUI does, before the first clock runs
    for (int game = 0; game < 4; ++game) {
        engine.send("ucinewgame");
        engine.send("position startpos");
        auto const start = std::chrono::steady_clock::now();
        // A searched move would take about 1.5 s of this clock.
        engine.send(game % 2 ? "go wtime 60000 btime 60000" : "go movetime 2000");
        auto lines = engine.read_until("bestmove ", 5000);
        ASSERT_TRUE(lines.has_value());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
        ASSERT_EQ(lines->size(), 3u) << lines->front();
        std::string const reply = lines->back().substr(9);
        EXPECT_TRUE(reply == "e2e4" || reply == "d2d4") << reply;
        std::string const score = reply == "e2e4" ? "50" : "40";
        EXPECT_TRUE(
            starts_with((*lines)[0], "info depth 0 seldepth 0 nodes 0 score cp " + score + " time 0 "))
            << (*lines)[0];
        EXPECT_TRUE(ends_with((*lines)[0], " pv " + reply + "  ")) << (*lines)[0];
        EXPECT_EQ((*lines)[1], "info string book move ");
    }
}

// Analysis asks for the search's view: no limit but stop, a depth, a node
// count, a mate or chosen moves are never answered from the book.
TEST_F(UciBook, AnalysisLimitsAreSearchedAlsoInTheBook) {
    uci_session engine(test_args({"uci"}, true), program);
    handshake(engine, true);
    for (std::string const go : {"go depth 3", "go nodes 5000", "go mate 2 movetime 300",
                                 "go searchmoves e2e4 d2d4 wtime 60000 btime 60000", "go infinite"}) {
        SCOPED_TRACE(go);
        engine.send("ucinewgame");
        engine.send("position startpos");
        engine.send(go);
        if (go == "go infinite") {
            usleep(300000);
            engine.send("stop");
        }
        std::vector<std::string> const lines = search_lines(engine, 10000);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_TRUE(starts_with(lines.front(), "info depth ") && !starts_with(lines.front(), "info depth 0 "))
            << lines.front();
        for (std::string const& line : lines) EXPECT_FALSE(contains(line, "book move")) << line;
    }
}

// --book and BookFile name the book; OwnBook opens it when --nobook left
// it closed. A file that cannot be opened is reported and the moves are
// searched.
TEST_F(UciBook, BookFileNamesTheBookAndOwnBookOpensIt) {
    std::string const book = dir.file("opening_book.db");
    std::string const missing = dir.file("missing.db");
    struct row {
        std::string setoption;  // empty: none
        bool from_book;
    };
    struct start_case {
        std::vector<std::string> args;
        std::vector<row> rows;
    } const cases[] = {
        {{"--book", missing},
         {{"", false}, {"BookFile value " + book, true}, {"BookFile value " + missing, false}}},
        {{"--nobook"}, {{"", false}, {"OwnBook value true", true}, {"OwnBook value false", false}}},
    };
    for (start_case const& c : cases) {
        SCOPED_TRACE(c.args.front());
        std::vector<std::string> args = {"--threads", "1", "--memory", "16"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("uci");
        uci_session engine(args, program);
        engine.send("uci");
        ASSERT_TRUE(engine.read_until("uciok", 10000));
        for (row const& r : c.rows) {
            SCOPED_TRACE(r.setoption);
            if (!r.setoption.empty()) engine.send("setoption name " + r.setoption);
            engine.send("position startpos");
            engine.send("go wtime 10000 btime 10000");
            std::vector<std::string> const lines = search_lines(engine, 5000);
            EXPECT_EQ(lines.size() == 3 && lines[1] == "info string book move ", r.from_book)
                << lines.front();
        }
        EXPECT_EQ(engine.finish(), 0);
        EXPECT_EQ(contains(engine.err_text(), "cannot open the book " + missing + "\n"), c.args.size() == 2)
            << engine.err_text();
    }
}

TEST_F(UciBook, TheBookIsAskedOnlyDuringTheFirstThirtyPlies) {
    uci_session engine(test_args({"uci"}, true), program);
    handshake(engine, true);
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
        EXPECT_EQ(contains(lines->front(), "info depth 0 "), plies < 30) << lines->front();
    }
}

TEST_F(UciBook, FenPositionsAndPositionsOutsideTheBookAreSearched) {
    uci_session engine(test_args({"uci"}, true), program);
    handshake(engine, true);
    std::string const start_fen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
    for (std::string const& command :
         {"position fen " + start_fen, std::string("position startpos moves e2e4")}) {
        SCOPED_TRACE(command);
        engine.send("ucinewgame");
        engine.send(command);
        engine.send("go wtime 10000 btime 10000");
        auto lines = engine.read_until("bestmove ", 5000);
        ASSERT_TRUE(lines.has_value());
        EXPECT_TRUE(starts_with(lines->front(), "info depth ")) << lines->front();
        EXPECT_FALSE(contains(lines->front(), "info depth 0 ")) << lines->front();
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

    uci_session engine(test_args({"uci"}, true), program);
    handshake(engine, true);
    engine.send("position startpos");
    auto const start = std::chrono::steady_clock::now();
    engine.send("go wtime 1000 btime 1000");
    engine.send("isready");
    // The two replies may come in either order: a search this short can end
    // before the command loop has read "isready".
    std::optional<std::chrono::steady_clock::duration> answered, moved;
    for (int i = 0; i < 2; ++i) {
        auto const got = engine.read_until(
            [](std::string const& l) { return starts_with(l, "readyok") || starts_with(l, "bestmove "); },
            5000);
        if (!got) break;
        (starts_with(got->back(), "readyok") ? answered : moved) = std::chrono::steady_clock::now() - start;
    }
    sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(holder);

    ASSERT_TRUE(answered.has_value()) << engine.out_text();
    // Margins for a loaded machine; a lookup that waited for the lock would take 5 s.
    EXPECT_LT(*answered, std::chrono::milliseconds(1000));
    ASSERT_TRUE(moved.has_value()) << engine.out_text();
    EXPECT_LT(*moved, std::chrono::milliseconds(2000));
    // Without its book move the engine searched (a search of this clock may
    // end before its first root move has a score, and then sends no line).
    EXPECT_FALSE(contains(engine.out_text(), "book move")) << engine.out_text();
    EXPECT_TRUE(contains(engine.err_text(), "Node stats:")) << engine.err_text();
    EXPECT_FALSE(contains(engine.err_text(), "Database")) << engine.err_text();
}

}  // namespace

namespace {

// Several workers: the lines of MultiPV, the progress reports from the
// manager's own thread and the bounds reported by the workers that search
// the first move, while stop, isready and new searches arrive.
TEST(UciSessionThreaded, LinesAndProgressWithSeveralWorkers) {
    uci_session engine({"--threads", "3", "--memory", "16", "--nobook", "uci"});
    engine.send("uci");
    ASSERT_TRUE(engine.read_until("uciok", 10000));
    expect_ready(engine);  // the set-up is not timed by the first search
    for (int lines : {1, 2}) {
        SCOPED_TRACE(lines);
        engine.send("setoption name MultiPV value " + std::to_string(lines));
        engine.send("position fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
        engine.send("go infinite");
        std::vector<std::string> seen = engine.lines_within(sanitized_programs ? 3500 : 1500);
        engine.send("isready");
        engine.send("stop");
        std::vector<std::string> const rest = search_lines(engine, 10000);
        seen.insert(seen.end(), rest.begin(), rest.end());
        int progress = 0, ranked = 0;
        for (std::string const& line : seen) {
            progress += contains(line, " currmove ");
            ranked += contains(line, " multipv 2 ");
        }
        EXPECT_GE(progress, 1);
        EXPECT_EQ(ranked > 0, lines == 2);
        EXPECT_TRUE(contains(engine.out_text(), "\nreadyok\n"));
    }
    engine.send("quit");
    EXPECT_TRUE(engine.wait_for_exit(10000));
    EXPECT_EQ(engine.finish(), 0);
}

}  // namespace
