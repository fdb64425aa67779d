// Scripted xboard sessions against the built program.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "board/notation.h"
#include "engine_process.h"
#include "movegen/legal_moves.h"
#include "scratch_directory.h"
#include "test_setup.h"
#include "text_helpers.h"
#include "util/time_control.h"
#include "xboard/move_limits.h"
#include "xboard/xboard_thread.h"

namespace {

// An xboard session with a small table, one thread and no book.
struct xboard_session : engine_process {
    xboard_session() : xboard_session(std::vector<std::string>{}) {}
    // With further options before the mode word.
    explicit xboard_session(std::vector<std::string> extra)
        : engine_process("zanthor", with_extra({"--threads", "1", "--memory", "8", "--nobook"}, extra)) {}
    static std::vector<std::string> with_extra(std::vector<std::string> args,
                                               std::vector<std::string> const& extra) {
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back("xboard");
        return args;
    }

    // Sends a command and returns the next stdout line.
    std::string ask(std::string const& command, int timeout_ms = 5000) {
        send(command);
        std::string line;
        wait_for_line([](std::string const&) { return true; }, line, timeout_ms);
        return line;
    }
    // The "~fen" reply, skipping thinking lines that were already on their way.
    std::string fen() {
        send("~fen");
        std::string line;
        wait_for_line([](std::string const& l) { return l.find('/') != std::string::npos && l[0] != ' '; },
                      line);
        return line;
    }
    // Sends "ping n" and returns every line up to its "pong n".
    std::vector<std::string> sync(int n, int timeout_ms = 10000) {
        std::string const pong = "pong " + std::to_string(n);
        send("ping " + std::to_string(n));
        return read_until([&](std::string const& l) { return l == pong; }, timeout_ms)
            .value_or(std::vector<std::string>{"(no " + pong + ")"});
    }
};

// The depth column of a thinking line, or -1 for any other line.
int thinking_depth(std::string const& line) {
    if (line.size() < 3 || line[2] != ' ' || line.find_first_not_of(" 0123456789") < 2) return -1;
    return std::stoi(line.substr(0, 2));
}

// The score column of a thinking line.
int thinking_score_column(std::string const& line) { return std::stoi(line.substr(3, 7)); }

// The first move of a thinking line's variation: the word after the depth,
// score, time and node columns.
std::string thinking_first_move(std::string const& line) {
    std::istringstream words(line);
    std::string word;
    for (int i = 0; i < 5; ++i) words >> word;
    return word;
}

}  // namespace

// The table is set up while the GUI waits for "done=1", before any clock
// runs; "new" sets it up for a GUI that skips "protover".
TEST(XboardSession, ProtoverAnnouncesTheFeaturesAndSetsUpTheTable) {
    xboard_session e;
    e.send("xboard");
    e.send("protover 2");
    std::string line;
    ASSERT_TRUE(e.wait_for_prefix("feature done=1", line));
    EXPECT_TRUE(contains(e.err_text(), "Transposition table: 4 MiB")) << e.err_text();
    EXPECT_EQ(e.finish(), 0);
    std::string const expected =
        "\nfeature done=0\nfeature analyze=1\nfeature myname=\"Zanthor\"\nfeature setboard=1\nfeature "
        "sigint=0\nfeature variants=\"normal\"\nfeature ping=1\nfeature memory=1\nfeature smp=1\n"
        "feature usermove=1\nfeature nps=0\nfeature option=\"Move Overhead -spin 50 0 10000\"\n"
        "feature option=\"MultiPV -spin 1 1 256\"\n"
        "feature option=\"BookFile -file " +
        std::string(ZANTHOR_BINARY_DIR) +
        "/opening_book.db\"\nfeature option=\"Skill Level -spin 20 0 20\"\n"
        "feature option=\"UCI_LimitStrength -check 0\"\nfeature option=\"UCI_Elo -spin 2700 1000 2700\"\n"
        "feature done=1\n";
    EXPECT_EQ(e.out_text(), expected);
    EXPECT_TRUE(contains(e.err_text(), "EOF"));

    xboard_session without_protover;
    without_protover.send("new");
    without_protover.sync(1);
    EXPECT_TRUE(contains(without_protover.err_text(), "Transposition table: 4 MiB"))
        << without_protover.err_text();
    without_protover.send("level 0 1 0");
    without_protover.send("go");
    ASSERT_TRUE(without_protover.wait_for_prefix("move ", line, 10000));
    without_protover.finish();
    std::string const err = without_protover.err_text();
    // Set up once, before the move's time limit began.
    size_t const table = err.find("Transposition table:");
    EXPECT_LT(table, err.find("Current move time limit is ")) << err;
    EXPECT_EQ(err.find("Transposition table:", table + 1), std::string::npos) << err;
}

TEST(XboardSession, AnswersAMoveWithALegalLongFormMove) {
    xboard_session e;
    e.send("new");
    e.send("level 40 0:02 0");
    e.send("e2e4");
    std::string line;
    ASSERT_TRUE(e.wait_for_prefix("move ", line, 10000));
    std::string const reply = line.substr(5);
    ASSERT_EQ(reply.size(), 8u) << line;
    // The reply is one of black's legal answers to 1. e4.
    e.send("force");
    e.send("~moves");
    ASSERT_TRUE(e.wait_for_prefix("Possible moves:", line));
    e.finish();
    EXPECT_TRUE(contains(e.err_text(), "Current move time limit is ")) << e.err_text();
    EXPECT_FALSE(contains(e.out_text(), "Illegal move"));
}

TEST(XboardSession, UndoRemoveAndSetboardErrors) {
    xboard_session e;
    e.send("new");
    EXPECT_EQ(e.ask("undo"), "Error (command not legal now): undo");
    e.send("force");
    e.send("e4");
    EXPECT_EQ(e.ask("remove"), "Error (command not legal now): remove");
    e.send("e5");
    EXPECT_EQ(e.fen(), "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e6");
    e.send("remove");
    EXPECT_EQ(e.fen(), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");
    e.send("setboard 4k3/8/8/8/8/8/8/4K2R w K - 0 1");
    EXPECT_EQ(e.fen(), "4k3/8/8/8/8/8/8/4K2R w K -");
    EXPECT_EQ(e.ask("setboard 4k3/8/8/8/8/8/8/4R1K1 w - -"),
              "Error (bad command): Not a valid FEN position: The side not to move is in check.");
    EXPECT_EQ(e.ask("setboard 8/8/8/8/8/8/8/Kk6 b - - 0 1"),
              "Error (bad command): Not a valid FEN position: The side not to move is in check.");
    EXPECT_EQ(e.fen(), "4k3/8/8/8/8/8/8/4K2R w K -");
    EXPECT_EQ(e.ask("e5"), "Illegal move (not valid): e5");
    EXPECT_EQ(e.ask("Pe4"), "Error (unknown command): Pe4");
    e.finish();
}

TEST(XboardSession, LevelAndTimeParsing) {
    xboard_session e;
    e.send("new");
    e.send("force");
    EXPECT_EQ(e.ask("level 40 5x 0"), "Error (bad command): Not a valid level command");
    EXPECT_EQ(e.ask("level 40"), "Error (bad command): Not a valid level command");
    EXPECT_EQ(e.ask("time abc"), "Error (bad command): Not a valid time command");
    EXPECT_EQ(e.ask("level 0 1 0.5.1"), "Error (bad command): Not a valid level command");
    e.send("level 40 5:30 2");
    e.send("level 0 1 0.5");
    // 123,450 ms at ply 1 with no moves per control: 123450 / 39 = 3165 ms,
    // and the increment of half a second.
    e.send("time 12345");
    e.send("go");
    std::string line;
    ASSERT_TRUE(e.wait_for_prefix("move ", line, 10000));
    e.finish();
    EXPECT_TRUE(contains(e.err_text(), "Current move time limit is 3665 ms")) << e.err_text();
    int errors = 0;
    for (std::string const& l : e.out_lines()) errors += starts_with(l, "Error");
    EXPECT_EQ(errors, 4) << e.out_text();
}

// "?" on the engine's move plays the move of the first finished iteration
// at the latest; without such a search it is refused.
TEST(XboardSession, QuestionMarkMovesNowOrIsRejected) {
    xboard_session e;
    EXPECT_EQ(e.ask("?"), "Error (command not legal now): ?");
    e.send("new");
    e.send("st 30");
    e.sync(1);
    for (char const* when : {"before the first iteration", "after a few iterations"}) {
        if (when[0] == 'b') {
            e.send_text("go\n?\n");  // before the search can have a move
        } else {
            e.send("go");
            std::string line;
            ASSERT_TRUE(
                e.wait_for_line([](std::string const& l) { return starts_with(l, " 5 "); }, line, 10000));
            e.send("?");
        }
        std::vector<std::string> const lines =
            e.read_until("move ", 3000).value_or(std::vector<std::string>{});
        ASSERT_FALSE(lines.empty()) << when << "\n" << e.out_text();
        for (std::string const& l : lines) EXPECT_FALSE(starts_with(l, "Error")) << when << ": " << l;
        // Its move is the last one reported, from a finished iteration.
        ASSERT_GE(lines.size(), 2u) << when;
        std::string const& last_report = lines[lines.size() - 2];
        EXPECT_GE(thinking_depth(last_report), 2) << when << ": " << last_report;
        EXPECT_EQ(last_report.substr(29, 8), lines.back().substr(5)) << when;
        EXPECT_EQ(e.ask("?"), "Error (command not legal now): ?") << when;
        e.send("force");
        e.send("undo");
    }
    e.finish();
}

TEST(XboardSession, AnalyzeFollowsMovesUntilExit) {
    xboard_session e;
    e.send("new");
    e.send("force");
    e.send("post");
    e.send("analyze");
    std::string line;
    ASSERT_TRUE(e.wait_for_line([](std::string const& l) { return starts_with(l, " 3 "); }, line, 10000));
    EXPECT_TRUE(contains(line, "-")) << line;
    e.send("e2e4");
    ASSERT_TRUE(e.wait_for_line([](std::string const& l) { return starts_with(l, " 3 "); }, line, 10000));
    e.send("exit");
    EXPECT_EQ(e.fen(), "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3");
    EXPECT_EQ(e.finish(), 0);
    EXPECT_FALSE(contains(e.out_text(), "move "));
}

// "." during analysis gets the status line "stat01: TIME NODES DEPTH LEFT
// TOTAL"; otherwise nothing. A client's stop (".", "exit", "ping", as
// python-chess sends it) is answered at once.
TEST(XboardSession, StatusLineDuringAnalysisAndAClientsStop) {
    xboard_session e;
    e.send("new");
    e.send("force");
    e.send("usermove e2e4");
    e.send("post");
    e.send("analyze");
    std::string line;
    ASSERT_TRUE(e.wait_for_line([](std::string const& l) { return starts_with(l, " 5 "); }, line, 10000));
    auto const sent = std::chrono::steady_clock::now();
    e.send(".");
    e.send("exit");
    std::vector<std::string> const lines = e.sync(1, 2000);
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(1000));
    std::string status;
    for (std::string const& l : lines) {
        EXPECT_FALSE(starts_with(l, "Error")) << l;
        if (starts_with(l, "stat01: ")) status = l;
    }
    std::istringstream fields(status.substr(std::min<size_t>(status.size(), 8)));
    long long centiseconds = -1, nodes = -1;
    int depth = -1, left = -1, total = -1;
    ASSERT_TRUE(fields >> centiseconds >> nodes >> depth >> left >> total) << e.out_text();
    EXPECT_GE(centiseconds, 0);
    EXPECT_GT(nodes, 0);
    EXPECT_GE(depth, 5);
    EXPECT_EQ(total, 20);  // black's answers to 1. e4
    EXPECT_GE(left, 0);
    EXPECT_LE(left, total);
    // Outside analysis "." is ignored.
    e.send(".");
    EXPECT_EQ(e.sync(2), std::vector<std::string>{"pong 2"});
    EXPECT_EQ(e.ask("usermove"), "Error (bad command): Not a valid usermove command");
    EXPECT_EQ(e.finish(), 0);
}

TEST(XboardSession, FinishedGamesAnnounceTheirResult) {
    struct {
        char const* fen;
        char const* result;
    } const cases[] = {
        {"7k/6Q1/6K1/8/8/8/8/8 b - -", "1-0 (White wins)"},
        {"8/8/8/8/8/6k1/6q1/7K w - -", "0-1 (Black wins)"},
        {"7k/5Q2/6K1/8/8/8/8/8 b - -", "1/2-1/2 (Draw)"},
    };
    for (auto const& c : cases) {
        xboard_session e;
        e.send("new");
        e.send(std::string("setboard ") + c.fen);
        e.send("go");
        std::string line;
        // (Stalemate with black to move first writes an empty line.)
        EXPECT_TRUE(e.wait_for_line([](std::string const& l) { return !l.empty(); }, line)) << c.fen;
        EXPECT_EQ(line, c.result) << c.fen;
        e.finish();
    }
}

TEST(XboardSession, MoveListingIsInGenerationOrder) {
    xboard_session e;
    e.send("setboard 4k3/8/8/8/8/8/4P3/4K2R w K -");
    e.send("~moves");
    std::string line;
    ASSERT_TRUE(e.wait_for_prefix("Possible moves:", line));
    e.finish();
    std::string const out = e.out_text();
    std::string const listing = out.substr(out.find("Possible moves:"));
    EXPECT_EQ(listing,
              "Possible moves:\n Ke1-d1  \n Ke1-f1  \n Ke1-d2  \n Ke1-f2  \n    O-O  \n  e2-e3  \n  e2-e4  \n"
              " Rh1-f1  \n Rh1-g1  \n Rh1-h2  \n Rh1-h3  \n Rh1-h4  \n Rh1-h5  \n Rh1-h6  \n Rh1-h7  \n"
              " Rh1-h8  \n");
}

TEST(XboardSession, CommandsDuringASearchNeverLoseOrDoubleAMove) {
    xboard_session e;
    // The game is followed here, so that each move the test sends is legal
    // whatever the engine played.
    init_engine_tables();
    position game;
    init_board(game);
    color side = white;
    auto trimmed = [](std::string text) {
        text.erase(0, text.find_first_not_of(' '));
        text.erase(text.find_last_not_of(' ') + 1);
        return text;
    };
    auto play_engine_move = [&](std::string const& reply_line) {
        std::string const text = trimmed(reply_line.substr(5));
        for (move const& m : legal_moves(game, side)) {
            if (trimmed(move_to_string(m)) != text) continue;
            apply_move(game, m, side);
            side = opponent(side);
            return true;
        }
        return false;
    };
    e.send("new");
    e.send("level 0 1 0");
    e.send("force");
    e.send("go");
    // "hard", "easy" and "." leave the search running: it still moves.
    e.send("hard");
    e.send("easy");
    e.send(".");
    std::string line;
    ASSERT_TRUE(e.wait_for_prefix("move ", line, 10000))
        << "ERR<<" << e.err_text() << ">>OUT<<" << e.out_text();
    ASSERT_TRUE(play_engine_move(line)) << line;
    // "force" abandons the search: no move follows.
    e.send("go");
    e.send("otim 6000");
    e.send("time 6000");
    e.send("force");
    EXPECT_EQ(e.fen().substr(0, 8), "rnbqkbnr") << "the abandoned search must not have moved";
    // With pondering on, every move sent gets exactly one reply.
    e.send("hard");
    e.send("go");
    ASSERT_TRUE(e.wait_for_prefix("move ", line, 10000))
        << "ERR<<" << e.err_text() << ">>OUT<<" << e.out_text();
    ASSERT_TRUE(play_engine_move(line)) << line;
    // Quiet pawn moves while they are legal: each one that the pondering
    // search did not expect stops it, and the engine thinks afresh.
    std::vector<std::string> const wanted = {"a2a3", "h2h3", "a3a4", "h3h4", "b2b3", "g2g3"};
    for (int reply = 0; reply < 4; ++reply) {
        std::vector<move> const legal = legal_moves(game, side);
        ASSERT_FALSE(legal.empty());
        move chosen = legal.front();
        for (std::string const& w : wanted) {
            auto const it = std::find_if(legal.begin(), legal.end(),
                                         [&](move const& m) { return move_to_coordinates(m) == w; });
            if (it != legal.end()) {
                chosen = *it;
                break;
            }
        }
        std::string const sent = move_to_coordinates(chosen);
        apply_move(game, chosen, side);
        side = opponent(side);
        e.send("time 6000");
        e.send("otim 6000");
        e.send(sent);
        ASSERT_TRUE(e.wait_for_prefix("move ", line, 10000))
            << sent << " ERR<<" << e.err_text() << ">>OUT<<" << e.out_text();
        ASSERT_TRUE(play_engine_move(line)) << line;
    }
    e.finish();
    int moves = 0;
    for (std::string const& l : e.out_lines()) moves += starts_with(l, "move ");
    EXPECT_EQ(moves, 6) << e.out_text();
    EXPECT_FALSE(contains(e.out_text(), "Illegal")) << e.out_text();
}

// Commands that leave the game alone, each sent while the engine thinks
// about its move: the search goes on and ends in exactly one move, and the
// command gets its reply meanwhile.
TEST(XboardSession, CommandsBesideTheSearchOfTheEnginesMove) {
    struct {
        char const* command;
        char const* reply;  // the beginning of its reply; empty: none expected
    } const cases[] = {
        {"post", ""},
        {"nopost", ""},
        {"time 1000", ""},
        {"otim 1000", ""},
        {"computer", ""},
        {"random", ""},
        {"accepted usermove", ""},
        {"rejected nps", ""},
        {"name Fairy-Max 5.0b", ""},
        {"rating 2100 1850", ""},
        {"ics -", ""},
        {"hint", ""},
        {"bk", " no book moves"},
        {"level 0 2 0", ""},
        {"st 3", ""},
        {"sd 30", ""},
        {"draw", ""},
        {"hard", ""},
        {"easy", ""},
        {".", ""},
        {"ping 5", "pong 5"},
        {"xyzzy", "Error (unknown command): xyzzy"},
        {"e7e5", "Illegal move"},  // the opponent's move while the engine is to move
        {"~fen", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -"},
    };
    xboard_session e;
    int n = 0;
    for (auto const& c : cases) {
        e.send("new");
        e.send("post");
        e.send("level 0 0:10 0");  // about 100 ms for the move
        e.send("go");
        std::string line;
        // The search runs: its first report has come.
        ASSERT_TRUE(e.wait_for_line([](std::string const& l) { return thinking_depth(l) >= 0; }, line))
            << c.command;
        e.send(c.command);
        std::vector<std::string> const lines =
            e.read_until("move ", 5000).value_or(std::vector<std::string>{});
        ASSERT_FALSE(lines.empty()) << c.command << ": no move\n" << e.out_text();
        // Nothing more may follow: no second move, no late error.
        std::vector<std::string> const after = e.sync(++n);
        bool replied = !*c.reply;
        for (std::string const& l : lines) replied = replied || starts_with(l, c.reply);
        for (std::string const& l : after) replied = replied || starts_with(l, c.reply);
        EXPECT_TRUE(replied) << c.command << "\n" << e.out_text();
        for (std::string const& l : after) EXPECT_FALSE(starts_with(l, "move ")) << c.command << ": " << l;
    }
    e.finish();
    int moves = 0;
    for (std::string const& l : e.out_lines()) moves += starts_with(l, "move ");
    EXPECT_EQ(moves, int(std::size(cases))) << e.out_text();
}

// With pondering on, the engine thinks after its move on the reply it
// expects ("hint" names it). When that reply comes, the ponder search goes
// on as the search of the engine's move, under the clock's limits counted
// from its start: no new search begins, and a ponder search already longer
// than the move's limit answers at once. Another reply stops it and the
// engine thinks afresh.
TEST(XboardThreadedSession, PonderHitContinuesThePonderSearch) {
    auto count = [](std::string const& text, std::string const& part) {
        int n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    };
    xboard_session e;
    e.send("new");
    e.send("hard");
    e.send("level 0 1 0");  // about 1.4 s a move, iterations begun within the first half
    e.send("go");
    std::string line;
    ASSERT_TRUE(e.wait_for_prefix("move ", line, 10000));
    e.sync(1);
    e.send("hint");
    std::string hint;
    ASSERT_TRUE(e.wait_for_prefix("Hint: ", hint));
    usleep(2000000);  // pondering, beyond the move's limit
    EXPECT_EQ(count(e.err_text(), "Pondering..."), 1) << e.err_text();
    auto const sent = std::chrono::steady_clock::now();
    e.send("usermove " + hint.substr(6));
    ASSERT_TRUE(e.wait_for_prefix("move ", line, 10000));
    auto const took = std::chrono::steady_clock::now() - sent;
    if (!sanitized_programs) {
        EXPECT_LT(took, std::chrono::milliseconds(400)) << "a fresh search takes 0.7 s";
    }
    // Pondering again after the second move: its search starts after the
    // move, on the search thread.
    for (wait_deadline const deadline(5000); count(e.err_text(), "Pondering...") < 2 && !deadline.passed();)
        e.sync(2);
    std::string const err = e.err_text();
    EXPECT_EQ(count(err, "Current move time limit is "), 1) << err;
    EXPECT_EQ(count(err, "Pondering..."), 2) << err;
    EXPECT_EQ(count(err, "\nElapsed: "), 2) << err;

    // Another reply (the first legal move that is not the expected one):
    // the ponder search stops and a fresh search answers.
    e.send("hint");
    ASSERT_TRUE(e.wait_for_prefix("Hint: ", hint));
    e.send("~moves");
    ASSERT_TRUE(e.wait_for_prefix("Possible moves:", line));
    std::string other;
    for (std::optional<std::string> l = e.read_line(2000); l && starts_with(*l, " "); l = e.read_line(500)) {
        std::string squares;  // the two squares of the long form
        for (char ch : *l)
            if ((ch >= 'a' && ch <= 'h') || (ch >= '1' && ch <= '8')) squares += ch;
        if (other.empty() && squares.size() == 4 && squares != hint.substr(6, 4)) other = *l;
    }
    ASSERT_FALSE(other.empty()) << e.out_text();
    size_t const begin = other.find_first_not_of(' ');
    e.send("usermove " + other.substr(begin, other.find_last_not_of(' ') + 1 - begin));
    ASSERT_TRUE(e.wait_for_prefix("move ", line, 10000));
    e.sync(3);
    e.finish();
    EXPECT_EQ(count(e.err_text(), "Current move time limit is "), 2) << e.err_text();
    EXPECT_FALSE(contains(e.out_text(), "Error")) << e.out_text();
    EXPECT_FALSE(contains(e.out_text(), "Illegal")) << e.out_text();
}

TEST(XboardSession, HugeClockArgumentsAreHeldInRange) {
    xboard_session e;
    e.send("new");
    e.send("force");
    e.send("level -9223372036854775808 99999999999999999999:99999999999 9223372036854775807");
    e.send("time 9223372036854775807");
    e.send("level 0 0:01 0");
    e.send("time -9223372036854775807");
    e.send("go");
    std::string line;
    EXPECT_TRUE(e.wait_for_prefix("move ", line, 10000));
    EXPECT_EQ(e.finish(), 0);
}

TEST(XboardOutput, MateScoresCountMovesFromOneHundredThousand) {
    struct {
        int evaluation, written;
    } const cases[] = {
        {0, 0},          {-245, -245},    {30000, 30000},    {-30000, -30000},  {30999, 100001},
        {30997, 100002}, {30981, 100010}, {-30998, -100001}, {-30996, -100002}, {-30980, -100010},
    };
    for (auto const& c : cases) EXPECT_EQ(thinking_score(c.evaluation), c.written) << c.evaluation;
}

TEST(XboardLimits, FixedMoveTimeIsLessTheMoveOverhead) {
    duration const usual = from_milliseconds(50);
    EXPECT_EQ(fixed_move_time_limit(from_milliseconds(1000), usual), from_milliseconds(950));
    EXPECT_EQ(fixed_move_time_limit(from_milliseconds(100), usual), from_milliseconds(50));
    EXPECT_EQ(fixed_move_time_limit(from_milliseconds(5000), from_milliseconds(400)),
              from_milliseconds(4600));
}

TEST(XboardSession, MoveOverheadOptionSetsTheMargin) {
    xboard_session e;
    e.send("new");
    for (char const* bad : {"option Move Overhead=-1", "option Move Overhead=10001",
                            "option Move Overhead=5x", "option Move Overhead", "option Hash=5"})
        EXPECT_TRUE(starts_with(e.ask(bad), "Error (bad command): Not a valid option command: ")) << bad;
    e.send("option Move Overhead=200");
    e.send("st 1");
    e.send("go");
    std::string line;
    ASSERT_TRUE(e.wait_for_prefix("move ", line, 10000));
    e.finish();
    EXPECT_TRUE(contains(e.err_text(), "Current move time limit is 800 ms")) << e.err_text();
}

TEST(XboardSession, CommandsAnsweredAtOnce) {
    // Each command's reply, or nothing: every case ends with a ping, whose
    // pong must then be the next line.
    struct {
        char const* command;
        char const* reply;  // empty: none
    } const cases[] = {
        {"ping 7", "pong 7"},
        {"ping -12", "pong -12"},
        {"ping", "Error (bad command): Not a valid ping command"},
        {"ping seven", "Error (bad command): Not a valid ping command"},
        {"st 0", "Error (bad command): Not a valid st command"},
        {"st -1", "Error (bad command): Not a valid st command"},
        {"st 1x", "Error (bad command): Not a valid st command"},
        {"st .", "Error (bad command): Not a valid st command"},
        {"sd 0", "Error (bad command): Not a valid sd command"},
        {"sd four", "Error (bad command): Not a valid sd command"},
        {"memory 0", "Error (bad command): Not a valid memory command"},
        {"memory 99999999999", "Error (bad command): Not a valid memory command"},
        {"cores 0", "Error (bad command): Not a valid cores command"},
        {"cores 1025", "Error (bad command): Not a valid cores command"},
        {"st 2.5", ""},
        {"sd 99999999999", ""},
        {"accepted ping", ""},
        {"rejected smp", ""},
        {"name Fairy-Max 5.0b", ""},
        {"rating 2100 1850", ""},
        {"ics -", ""},
        {"computer", ""},
        {"random", ""},
        {"draw", ""},
        {"hint", ""},  // no variation yet
    };
    xboard_session e;
    e.send("new");
    e.send("force");
    int n = 100;
    for (auto const& c : cases) {
        e.send(c.command);
        std::vector<std::string> const lines = e.sync(++n);
        std::vector<std::string> expected;
        if (*c.reply) expected.push_back(c.reply);
        expected.push_back("pong " + std::to_string(n));
        EXPECT_EQ(lines, expected) << c.command;
    }
    e.finish();
    EXPECT_FALSE(contains(e.out_text(), "unknown command")) << e.out_text();
}

TEST(XboardSession, FixedSecondsPerMoveUntilLevel) {
    xboard_session e;
    e.send("new");
    e.send("level 0 60 0");
    e.send("st 1");
    e.send("time 100");  // GUIs in this mode may send a clock that does not run: it is not read
    e.sync(1);
    auto const start = std::chrono::steady_clock::now();
    e.send("go");
    std::string line;
    ASSERT_TRUE(e.wait_for_prefix("move ", line, 10000));
    auto const took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // One second less the 50 ms of the Move Overhead: the engine's own plan
    // says so, and the move cannot come before it.
    EXPECT_TRUE(contains(e.err_text(), "Current move time limit is 950 ms")) << e.err_text();
    EXPECT_GE(took.count(), 800);
    // "new" keeps the fixed time; "level" ends it.
    e.send("new");
    e.send("go");
    ASSERT_TRUE(e.wait_for_prefix("move ", line, 10000));
    e.send("new");
    e.send("level 0 1 0");
    e.send("go");
    ASSERT_TRUE(e.wait_for_prefix("move ", line, 10000));
    e.finish();
    std::string const err = e.err_text();
    size_t const first = err.find("Current move time limit is 950 ms");
    size_t const second = err.find("Current move time limit is 950 ms", first + 1);
    ASSERT_NE(second, std::string::npos) << err;
    EXPECT_EQ(err.find("Current move time limit is 950 ms", second + 1), std::string::npos) << err;
}

TEST(XboardSession, DepthLimitForSearchAndAnalysisUntilNew) {
    auto deepest = [](std::vector<std::string> const& lines) {
        int depth = 0;
        for (std::string const& l : lines) depth = std::max(depth, thinking_depth(l));
        return depth;
    };
    std::vector<std::string> const none;
    xboard_session e;
    e.send("new");
    e.send("level 0 60 0");  // a long think: the depth must end it
    e.send("sd 4");
    e.send("go");
    std::vector<std::string> const search = e.read_until("move ", 20000).value_or(none);
    e.send("force");
    e.send("analyze");
    std::vector<std::string> const analysis = e.lines_within(2000);
    e.send("exit");
    // "new" lifts the limit: a second of thought goes past depth 4.
    e.send("new");
    e.send("st 1");
    e.send("go");
    std::vector<std::string> const unlimited = e.read_until("move ", 10000).value_or(none);
    e.finish();
    EXPECT_EQ(deepest(search), 4) << e.out_text();
    EXPECT_EQ(deepest(analysis), 4) << e.out_text();
    EXPECT_GT(deepest(unlimited), 4) << e.out_text();
}

TEST(XboardSession, StrengthOptionsWeakenTheEnginesMoves) {
    // Kc5 and Kd5 mate in three; a weak level searches two plies. Each row
    // runs in a session of its own, whose table holds no mate yet.
    struct row {
        std::vector<std::string> options;  // sent before the search
        bool weak;
    };
    std::vector<row> const rows = {
        {{"option UCI_Elo=1000"}, false},  // without UCI_LimitStrength nothing changes
        {{"option UCI_Elo=1000", "option UCI_LimitStrength=1"}, true},
        {{"option UCI_LimitStrength=1", "option UCI_LimitStrength=0"}, false},
        {{"option Skill Level=0"}, true},
        {{"option Skill Level=0", "option Skill Level=20"}, false},
    };
    for (row const& r : rows) {
        SCOPED_TRACE(r.options.back());
        xboard_session e({"--seed", "1"});
        e.send("protover 2");
        e.sync(1);
        for (std::string const& o : r.options) e.send(o);
        e.send("new");
        e.send("setboard k7/8/8/8/2K5/8/8/1Q6 w - -");
        e.send("level 0 1 0");
        e.send("go");
        std::vector<std::string> const lines =
            e.read_until("move ", 10000).value_or(std::vector<std::string>{});
        ASSERT_FALSE(lines.empty()) << e.out_text();
        int deepest = 0;
        bool mate_shown = false;
        for (std::string const& l : lines) {
            if (thinking_depth(l) < 0) continue;
            deepest = std::max(deepest, thinking_depth(l));
            mate_shown = mate_shown || thinking_score_column(l) > 100000;
        }
        EXPECT_EQ(mate_shown, !r.weak);
        if (r.weak) {
            std::string const played = lines.back().substr(5, lines.back().find(' ', 5) - 5);
            EXPECT_TRUE(played != "Kc4-c5" && played != "Kc4-d5") << played;
            EXPECT_LE(deepest, 2);
        }
        EXPECT_TRUE(contains(e.out_text(), "feature option=\"UCI_Elo -spin 2700 1000 2700\""));
        EXPECT_EQ(e.ask("option UCI_Elo=900"),
                  "Error (bad command): Not a valid option command: option UCI_Elo=900");
        e.finish();
    }
}

TEST(XboardSession, MateScoresInTheThinkingOutput) {
    struct {
        char const* fen;
        int score;  // of the last thinking line before the move
    } const cases[] = {
        {"6k1/5ppp/8/8/8/8/8/R5K1 w - -", 100001},  // Ra8#
        {"7k/8/5K2/8/8/8/8/6R1 w - -", 100002},     // Kf7 Kh7 Rh1#
        {"k7/8/1K6/8/8/8/8/7R b - -", -100001},     // Kb8 Rh8#
    };
    for (auto const& c : cases) {
        xboard_session e;
        e.send("new");
        e.send(std::string("setboard ") + c.fen);
        e.send("level 0 1 0");
        e.send("go");
        std::vector<std::string> const lines =
            e.read_until("move ", 10000).value_or(std::vector<std::string>{});
        e.finish();
        ASSERT_GE(lines.size(), 2u) << c.fen << "\n" << e.out_text();
        EXPECT_EQ(thinking_score_column(lines[lines.size() - 2]), c.score) << c.fen << "\n" << e.out_text();
    }
}

TEST(XboardThreadedSession, PingDrawAndHintLeaveTheSearchRunning) {
    xboard_session e;
    e.sync(6);  // the program has started
    e.send("new");
    e.send("st 2");
    e.send("go");
    // Answered while the engine thinks: the move comes later. (How soon
    // the pong comes is left to the machine: a sanitized engine on a busy
    // one may still be setting up its table.)
    std::vector<std::string> lines = e.sync(7);
    EXPECT_EQ(lines.back(), "pong 7");
    e.send("draw");
    e.send("hint");
    for (std::string const& l : lines) EXPECT_FALSE(starts_with(l, "move ")) << l;
    std::string line;
    ASSERT_TRUE(e.wait_for_prefix("move ", line, 10000));
    // The hint is the reply the engine expects: a legal move of the opponent.
    lines = e.sync(8);
    e.send("hint");
    ASSERT_TRUE(e.wait_for_prefix("Hint: ", line));
    e.send("force");
    e.send(line.substr(6));
    lines = e.sync(9);
    EXPECT_EQ(lines.size(), 1u) << e.out_text();
    // After "new" nothing of the old game may follow the pong; thinking
    // output the search wrote before "new" stopped it may come before it.
    e.send("go");
    e.send("new");
    lines = e.sync(10);
    EXPECT_EQ(lines.back(), "pong 10");
    for (std::string const& l : lines) EXPECT_FALSE(starts_with(l, "move ")) << l;
    EXPECT_TRUE(e.lines_within(500).empty());
    EXPECT_EQ(e.finish(), 0) << e.err_text();
    int moves = 0;
    for (std::string const& l : e.out_lines()) moves += starts_with(l, "move ");
    EXPECT_EQ(moves, 1) << e.out_text();
}

TEST(XboardThreadedSession, MemoryAndCoresBetweenGamesThenAGame) {
    xboard_session e;
    e.send("memory 16");
    e.send("cores 2");
    e.send("new");
    e.sync(1);
    std::string const err = e.err_text();
    // The table is the largest power of two below the request.
    EXPECT_TRUE(contains(err, "Transposition table: 8 MiB")) << err;
    EXPECT_TRUE(contains(err, "Worker threads: 2")) << err;
    // A request that arrives while the engine thinks about its move waits
    // for that move and takes effect with the next command.
    e.send("st 1");
    e.send("go");
    e.send("memory 32");
    std::string line;
    ASSERT_TRUE(e.wait_for_prefix("move ", line, 10000));
    EXPECT_FALSE(contains(e.err_text(), "Transposition table: 16 MiB"));
    // The game goes on with both.
    for (char const* reply : {"a7a6", "h7h6"}) {
        e.send(reply);
        ASSERT_TRUE(e.wait_for_prefix("move ", line, 10000)) << reply;
    }
    EXPECT_EQ(e.finish(), 0) << e.err_text();
    EXPECT_TRUE(contains(e.err_text(), "Transposition table: 16 MiB")) << e.err_text();
    EXPECT_FALSE(contains(e.out_text(), "Illegal")) << e.out_text();
    EXPECT_FALSE(contains(e.out_text(), "Error")) << e.out_text();
}

// Another process holds the book locked while the engine plays at a
// one-second clock: the lookup counts as "not in book" at once, the move is
// searched within its time and commands are answered meanwhile; the
// positions of the game are recorded once the lock is gone.
TEST(XboardSession, LockedBookDelaysNoReplyAndRecordsLater) {
    scratch_directory dir;
    std::string const program = dir.write("zanthor", read_file(std::string(ZANTHOR_BINARY_DIR) + "/zanthor"));
    chmod(program.c_str(), 0755);
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(dir.file("opening_book.db").c_str(), &holder), SQLITE_OK);
    std::string const schema = read_file(std::string(ZANTHOR_SOURCE_DIR) + "/book/schema.sql");
    ASSERT_EQ(sqlite3_exec(holder, schema.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

    engine_process e(program, {"--threads", "1", "--memory", "8", "xboard"});
    e.send("protover 2");
    std::string line;
    ASSERT_TRUE(e.wait_for_prefix("feature done=1", line));
    e.send("new");
    e.send("level 0 0:01 0");
    e.send("time 100");
    e.send("otim 100");
    e.send("e2e4");
    auto const start = std::chrono::steady_clock::now();
    e.send("ping 1");  // answered under the front end's lock, without stopping the search
    // The move and the pong come in either order (a short search may end
    // first). A lookup that waited for the lock would take the book's 5 s
    // busy wait; the rest of the margin is for a loaded machine.
    bool ponged = false, moved = false;
    while (!(ponged && moved)) {
        std::optional<std::string> const reply = e.read_line(10000);
        ASSERT_TRUE(reply.has_value()) << e.out_text() << "\n" << e.err_text();
        ponged = ponged || starts_with(*reply, "pong 1");
        moved = moved || starts_with(*reply, "move ");
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4000));

    sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
    EXPECT_EQ(e.finish(), 0);
    EXPECT_FALSE(contains(e.err_text(), "Database")) << e.err_text();
    int positions = 0;
    auto count = [](void* context, int, char** values, char**) {
        *static_cast<int*>(context) = std::atoi(values[0]);
        return 0;
    };
    sqlite3_exec(holder, "SELECT count(*) FROM position", count, &positions, nullptr);
    sqlite3_close(holder);
    EXPECT_GE(positions, 1);
}

// MultiPV in analysis: every iteration shows that many lines, each of
// another first move; a value out of range or an unknown option is refused.
TEST(XboardSession, MultiPvOptionShowsSeveralLinesInAnalysis) {
    xboard_session e;
    e.send("new");
    e.send("force");
    for (char const* bad :
         {"option MultiPV=0", "option MultiPV=x", "option Frobnicate=3", "option multipv=3"}) {
        e.send(bad);
        std::string line;
        EXPECT_TRUE(e.wait_for_prefix("Error (bad command): Not a valid option command: ", line)) << bad;
    }
    e.send("option MultiPV=3");
    e.send("sd 7");
    e.send("analyze");
    std::vector<std::string> lines = e.lines_within(3000);
    e.send("exit");
    std::map<int, std::vector<std::string>> firsts;
    for (std::string const& l : lines)
        if (thinking_depth(l) > 0) firsts[thinking_depth(l)].push_back(thinking_first_move(l));
    ASSERT_EQ(firsts.size(), 5u);  // depths 3 to 7
    for (auto const& [depth, moves] : firsts) {
        SCOPED_TRACE(depth);
        ASSERT_EQ(moves.size(), 3u);
        EXPECT_EQ(std::set<std::string>(moves.begin(), moves.end()).size(), 3u);
    }
    EXPECT_EQ(e.finish(), 0);
}

// An "option" the engine refuses (unknown name, a name in another case, a
// value out of range) gets its error reply and leaves a running analysis
// alone: "." still finds it searching.
TEST(XboardSession, RefusedOptionLeavesTheAnalysisRunning) {
    xboard_session e;
    e.send("new");
    e.send("force");
    e.send("post");
    e.send("analyze");
    std::string line;
    ASSERT_TRUE(e.wait_for_line([](std::string const& l) { return thinking_depth(l) >= 3; }, line, 10000));
    int ping = 0;
    for (char const* bad : {"option Frobnicate=3", "option multipv=2", "option MultiPV=0"}) {
        e.send(bad);
        ASSERT_TRUE(e.wait_for_prefix("Error (bad command): Not a valid option command: ", line)) << bad;
        e.send(".");
        std::vector<std::string> const lines = e.sync(++ping);
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](std::string const& l) {
            return starts_with(l, "stat01: ");
        })) << bad;
    }
    e.send("exit");
    EXPECT_EQ(e.finish(), 0);
}

// The book next to the program, and one the options name: --nobook reads
// and writes neither (the file stays byte for byte the same), --book FILE
// and "option BookFile=FILE" record into the file named and leave the other
// alone.
TEST(XboardSession, BookFileIsNamedAndNobookLeavesItAlone) {
    scratch_directory dir;
    std::string const program = dir.write("zanthor", read_file(std::string(ZANTHOR_BINARY_DIR) + "/zanthor"));
    chmod(program.c_str(), 0755);
    std::string const schema = read_file(std::string(ZANTHOR_SOURCE_DIR) + "/book/schema.sql");
    auto make_books = [&] {
        for (char const* name : {"opening_book.db", "other.db"}) {
            std::remove(dir.file(name).c_str());
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open(dir.file(name).c_str(), &db), SQLITE_OK);
            ASSERT_EQ(sqlite3_exec(db, schema.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(db);
        }
    };
    auto positions = [&](char const* name) {
        sqlite3* db = nullptr;
        int count = -1;
        sqlite3_open(dir.file(name).c_str(), &db);
        sqlite3_exec(
            db, "SELECT count(*) FROM position",
            [](void* context, int, char** values, char**) {
                *static_cast<int*>(context) = std::atoi(values[0]);
                return 0;
            },
            &count, nullptr);
        sqlite3_close(db);
        return count;
    };
    struct row {
        std::vector<std::string> args;
        std::string option;       // sent before the game
        bool records_into_other;  // else nothing is recorded at all
    } const rows[] = {
        {{"--nobook"}, "", false},
        {{"--nobook", "--book", dir.file("other.db")}, "", false},
        {{"--book", dir.file("other.db")}, "", true},
        {{}, "option BookFile=" + dir.file("other.db"), true},
    };
    for (row const& r : rows) {
        SCOPED_TRACE(r.option + (r.args.empty() ? "" : " " + r.args.back()));
        make_books();
        std::string const next_to_program = read_file(dir.file("opening_book.db"));
        std::vector<std::string> args = {"--threads", "1", "--memory", "8", "--seed", "1"};
        args.insert(args.end(), r.args.begin(), r.args.end());
        args.push_back("xboard");
        engine_process e(program, args, dir.path());
        for (char const* command : {"xboard", "protover 2"}) e.send(command);
        if (!r.option.empty()) e.send(r.option);
        for (char const* command : {"new", "st 0.3", "e2e4"}) e.send(command);
        std::string line;
        ASSERT_TRUE(e.wait_for_prefix("move ", line, 10000));
        e.send("quit");
        EXPECT_EQ(e.finish(), 0);
        EXPECT_EQ(read_file(dir.file("opening_book.db")), next_to_program);
        EXPECT_EQ(positions("other.db") > 0, r.records_into_other) << e.err_text();
    }
}

TEST(XboardSession, CarriageReturnsBeforeTheLineEndAreDropped) {
    xboard_session e;
    e.send("xboard\r");
    e.send("protover 2\r");
    std::string line;
    ASSERT_TRUE(e.wait_for_prefix("feature done=1", line));
    e.send("new\r");
    e.send("force\r");
    e.send("e2e4\r");
    EXPECT_EQ(e.fen(), "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3");
    e.send("quit\r");
    EXPECT_EQ(e.finish(), 0);
    EXPECT_FALSE(contains(e.out_text(), "Error")) << e.out_text();
}
