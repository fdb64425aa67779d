// Tests of the thread primitives, the clock, the time-control rules and the log tees.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine_process.h"
#include "text_helpers.h"
#include "util/clock.h"
#include "util/logger.h"
#include "util/protocol_line.h"
#include "util/thread.h"
#include "util/time_control.h"
#include "xboard/xboard_clock.h"

namespace {

// A thread that waits without a time limit until told to go.
class waiting_thread : public thread {
public:
    mutex state_mutex;
    event wake;
    event started_event;
    bool started = false;
    bool go = false;
    int wakes = 0;

    void run() override {
        scoped_lock lock(state_mutex);
        started = true;
        started_event.signal();
        while (!go) {
            wake.wait_for(lock, duration_max);  // the deadline must not overflow
            ++wakes;
        }
    }
};

// A thread that counts how often its body ran.
class counting_thread : public thread {
public:
    std::atomic<int> runs{0};
    void run() override {
        usleep(10000);
        ++runs;
    }
    ~counting_thread() override { join(); }
};

}  // namespace

TEST(EventThreaded, SignalBeforeWaitIsConsumedByTheNextWaitOnly) {
    mutex m;
    event e;
    scoped_lock lock(m);
    e.signal();
    timestamp const start = now();
    e.wait(lock);  // must not block
    EXPECT_LT(now() - start, from_milliseconds(500));
    // The signal is used up: a timed wait now runs until its deadline.
    timestamp const second = now();
    e.wait_for(lock, from_milliseconds(50));
    EXPECT_GE(now() - second, from_milliseconds(45));
}

TEST(EventThreaded, WaitForWithZeroOrNegativeDurationReturnsAtOnce) {
    mutex m;
    event e;
    scoped_lock lock(m);
    for (duration d : {duration(0), duration(-1), from_milliseconds(-5000)}) {
        timestamp const start = now();
        e.wait_for(lock, d);
        EXPECT_LT(now() - start, from_milliseconds(500)) << d;
    }
}

TEST(EventThreaded, WaitForWithUnlimitedDurationWakesOnSignal) {
    waiting_thread t;
    t.spawn();
    {
        scoped_lock lock(t.state_mutex);
        while (!t.started) t.started_event.wait(lock);
        t.go = true;
        t.wake.signal();
    }
    t.join();
    EXPECT_EQ(t.wakes, 1);
}

TEST(ThreadThreaded, JoinOfNeverSpawnedThreadReturns) {
    waiting_thread t;
    t.join();
    t.join();
    EXPECT_FALSE(t.started);
}

TEST(ThreadThreaded, SpawnJoinsThePreviousRunAndDestructorJoins) {
    counting_thread t;
    t.spawn();
    t.spawn();  // waits for the first run before starting the second
    EXPECT_GE(t.runs.load(), 1);
    t.join();
    EXPECT_EQ(t.runs.load(), 2);
    t.spawn();
}

TEST(ThreadThreaded, ASpawnTheSystemRefusesLeavesNothingToJoin) {
    // The sanitizers' shadow memory does not live under an address-space limit.
    if (sanitized_programs) GTEST_SKIP() << "address-space limits do not suit sanitized builds";
    pid_t const child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        counting_thread t;
        rlimit saved;
        getrlimit(RLIMIT_AS, &saved);
        // Room for a few pages, not for a thread's stack.
        rlimit const tight = {rlim_t(mapped_bytes() + (64 << 10)), saved.rlim_max};
        setrlimit(RLIMIT_AS, &tight);
        bool const started = t.spawn();
        t.join();  // must not wait for a thread that never started
        setrlimit(RLIMIT_AS, &saved);
        if (started) _exit(2);  // a stack left over from an earlier thread: nothing shown
        bool const again = t.spawn();
        t.join();
        _exit(again && t.runs.load() == 1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "the limit did not stop the thread";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ScopedLock, ReleasesAndRetakesTheMutex) {
    mutex m;
    {
        scoped_lock lock(m);
        EXPECT_TRUE(lock.owns_lock());
        EXPECT_NE(pthread_mutex_trylock(m.native()), 0);
        lock.unlock();
        EXPECT_FALSE(lock.owns_lock());
        ASSERT_EQ(pthread_mutex_trylock(m.native()), 0);
        pthread_mutex_unlock(m.native());
        lock.lock();
        EXPECT_NE(pthread_mutex_trylock(m.native()), 0);
    }
    ASSERT_EQ(pthread_mutex_trylock(m.native()), 0);  // the destructor unlocked it
    pthread_mutex_unlock(m.native());
    {
        scoped_lock lock(m);
        lock.unlock();
    }  // an unlocked scoped_lock leaves the mutex alone
    ASSERT_EQ(pthread_mutex_trylock(m.native()), 0);
    pthread_mutex_unlock(m.native());
}

// ---- clock ----

TEST(Clock, MillisecondConversionsTruncateTowardZero) {
    EXPECT_EQ(to_milliseconds(999), 0);
    EXPECT_EQ(to_milliseconds(1000), 1);
    EXPECT_EQ(to_milliseconds(-1500), -1);
    EXPECT_EQ(to_milliseconds(-999), 0);
    EXPECT_EQ(from_milliseconds(-3), -3000);
}

TEST(Clock, ScaleIsExactWithoutOverflow) {
    struct scale_case {
        int64_t value, num, den, expected;
    };
    scale_case const cases[] = {
        {7, 1000000, 3, 2333333},
        {-7, 1, 2, -3},  // truncation toward zero
        {7, -1, 2, -3},
        {0, 5, 7, 0},
        {5, 0, 7, 0},
        {1000000000000000LL, 1000000, 1000000, 1000000000000000LL},  // product would overflow
        {3000000000000LL, 1000000000, 1000000, 3000000000000000LL},  // ns per node figures
        {123456789012LL, 1000000, 2000000, 61728394506LL},
        {5, 7, 0, 0},  // no division fault on an empty interval
    };
    for (scale_case const& c : cases)
        EXPECT_EQ(scale(c.value, c.num, c.den), c.expected) << c.value << " " << c.num << " " << c.den;
}

TEST(Clock, NowAdvancesInMicroseconds) {
    timestamp const a = now();
    usleep(20000);
    timestamp const b = now();
    EXPECT_GE(b - a, 19000);
    EXPECT_LT(b - a, 2000000);
}

// ---- time control ----

namespace {

constexpr duration ms(int64_t n) { return from_milliseconds(n); }

}  // namespace

TEST(TimeControl, MovesDivisorPlansForEightyPlies) {
    EXPECT_EQ(moves_divisor(0), 40);
    EXPECT_EQ(moves_divisor(1), 39);
    EXPECT_EQ(moves_divisor(39), 20);
    EXPECT_EQ(moves_divisor(40), 20);
    EXPECT_EQ(moves_divisor(100), 20);
}

TEST(TimeControl, UciLimit) {
    // No clock values: at least 10 ms; with a bonus, bonus - bonus / d.
    EXPECT_EQ(uci_time_limit(0, 0, 0, 0), ms(10));
    EXPECT_EQ(uci_time_limit(0, 0, ms(100), 0), 97500);
    // A share of the remaining time plus the bonus.
    EXPECT_EQ(uci_time_limit(ms(60000), 0, 0, 0), ms(1500));
    EXPECT_EQ(uci_time_limit(ms(60000), 0, ms(400), 60), ms(400) + (ms(60000) - ms(400)) / 20);
    // The increment comes back after the move: it is planned also when the
    // clock is at or below it (the budget's ceiling keeps the clock).
    EXPECT_EQ(uci_time_limit(ms(60000), ms(2000), 0, 0), ms(3500));
    EXPECT_EQ(uci_time_limit(ms(1000), ms(1000), 0, 0), ms(1025));
    EXPECT_EQ(uci_time_limit(ms(500), ms(1000), 0, 0), 1012500);
}

// The search limits on a table of clocks (UCI margin 50 ms unless given).
TEST(TimeControl, ClockBudgetOnATableOfClocks) {
    struct row {
        char const* what;
        duration remaining, increment, bonus;
        int32_t plies;
        int64_t moves_to_go;
        duration margin, soft, hard;
    };
    std::vector<row> const rows = {
        {"ample clock: the planned time", ms(60000), 0, 0, 0, 0, ms(50), ms(750), ms(1500)},
        {"2 s + 1 s", ms(2000), ms(1000), 0, 0, 0, ms(50), ms(525), ms(1050)},
        {"1 s + 0.5 s", ms(1000), ms(500), 0, 0, 0, ms(50), 262500, ms(525)},
        {"huge increment: 80% of the clock", ms(10000), ms(9000), 0, 0, 0, ms(50), ms(4000), ms(8000)},
        {"increment beyond the clock: 80% of the clock", ms(60000), ms(3600000), 0, 0, 0, ms(50), ms(24000),
         ms(48000)},
        {"5 s + 0.05 s: the margin is not taken from the plan", ms(5000), ms(50), 0, 0, 0, ms(50), 87500,
         ms(175)},
        {"clock at the increment: 80% of the clock", ms(1000), ms(1000), 0, 0, 0, ms(50), ms(400), ms(800)},
        {"clock below the increment: all above the reserve", ms(500), ms(1000), 0, 0, 0, ms(50), ms(150),
         ms(300)},
        {"the reserve of four margins binds above the floor", ms(300), ms(100), 0, 60, 0, ms(50), ms(50),
         ms(100)},
        {"below the reserve: half the increment", ms(150), ms(10), 0, 60, 0, ms(50), 2500, ms(5)},
        {"below the reserve: a twentieth of the clock", ms(150), ms(100), 0, 60, 0, ms(50), 3750, 7500},
        {"30 ms + 10 ms: a twentieth of the clock", ms(30), ms(10), 0, 0, 0, ms(50), 750, 1500},
        {"1 ms: the 1 ms least", ms(1), 0, 0, 0, 0, ms(50), 500, ms(1)},
        {"margin larger than the clock: the 10 ms floor", ms(1000), 0, 0, 0, 0, ms(1000), ms(5), ms(10)},
        {"no clock: the 10 ms floor", 0, 0, 0, 0, 0, ms(50), ms(5), ms(10)},
        {"no clock with a bonus: bonus - bonus / d", 0, 0, ms(100), 0, 0, ms(50), 48750, 97500},
        {"negative clock: the 10 ms floor", -ms(300), ms(10), 0, 0, 0, ms(50), ms(5), ms(10)},
        {"movestogo 1: all but the margin", ms(5000), ms(2000), 0, 0, 1, ms(50), ms(2475), ms(4950)},
        {"movestogo 2", ms(5000), 0, 0, 0, 2, ms(50), ms(1250), ms(2500)},
        {"movestogo 40 instead of the divisor 20", ms(40000), 0, 0, 60, 40, ms(50), ms(500), ms(1000)},
        {"movestogo 40 with a bonus", ms(40000), 0, ms(400), 0, 40, ms(50), ms(695), ms(1390)},
    };
    for (row const& r : rows) {
        SCOPED_TRACE(r.what);
        think_budget const b =
            clock_budget(r.remaining, r.increment, r.bonus, r.plies, r.moves_to_go, r.margin);
        EXPECT_EQ(b.soft, r.soft);
        EXPECT_EQ(b.hard, r.hard);
    }
}

// On any running clock the hard limit keeps the margin, or, when nothing is
// left above it, takes at most a twentieth of the clock (at least 1 ms);
// with more than one move to go it also leaves a fifth of the clock and a
// reserve of four margins.
TEST(TimeControl, HardLimitNeverSpendsTheClock) {
    duration const margin = ms(50);
    for (int64_t r : {1, 2, 5, 9, 10, 20, 30, 55, 60, 63, 70, 100, 200, 500, 1000, 2000, 10000, 600000}) {
        for (int64_t inc : {0, 1, 10, 100, 1000, 10000, 3600000}) {
            for (int64_t mtg : {0, 1, 2, 3, 40}) {
                for (int32_t plies : {0, 70}) {
                    duration const remaining = ms(r);
                    SCOPED_TRACE(std::to_string(r) + "+" + std::to_string(inc) + " mtg " +
                                 std::to_string(mtg));
                    think_budget const b =
                        clock_budget(remaining, ms(inc), remaining / 3, plies, mtg, margin);
                    EXPECT_LE(b.soft, b.hard);
                    EXPECT_GE(b.hard, ms(1));
                    bool const emergency = b.hard <= std::max(ms(1), std::min(ms(10), remaining / 20));
                    if (!emergency) {
                        EXPECT_LE(b.hard, remaining - margin);
                        if (mtg != 1) {
                            EXPECT_LE(b.hard, remaining * 4 / 5);
                            EXPECT_LE(b.hard, remaining - 4 * margin);
                        }
                    }
                }
            }
        }
    }
}

// Whole games on the rule: every move spends its hard limit and replies
// `late` after it, the increment comes back. Where the plan drains the
// clock, it settles on the reserve and plays on the increment from there.
TEST(TimeControl, ClockSettlesOnTheReserve) {
    struct row {
        duration base, increment, late, lowest;
    };
    std::vector<row> const rows = {
        {ms(1000), ms(10), ms(5), ms(195)},    // 1 s + 10 ms, a reply 5 ms late
        {ms(1000), ms(10), ms(9), ms(15)},     // late by nearly the increment: low, but no flag
        {ms(10000), ms(100), ms(5), ms(250)},  // 10 s + 0.1 s
        {ms(2000), ms(1000), ms(20), ms(1000)},
        {ms(100), ms(10), ms(2), ms(90)},  // a clock that starts below the reserve
    };
    duration const margin = ms(50);
    for (row const& r : rows) {
        SCOPED_TRACE(std::to_string(to_milliseconds(r.base)) + "+" +
                     std::to_string(to_milliseconds(r.increment)));
        duration clock = r.base;
        duration lowest = clock;
        duration bonus = 0;
        for (int32_t plies = 0; plies < 600; plies += 2) {
            think_budget const b = clock_budget(clock, r.increment, bonus, plies, 0, margin);
            duration const elapsed = b.hard + r.late;
            bonus = 0;
            clock += r.increment - elapsed;
            lowest = std::min(lowest, clock);
        }
        EXPECT_GE(lowest, r.lowest);
        EXPECT_LE(lowest, std::max(r.base, 4 * margin + r.increment));  // the clock is used, not hoarded
    }
}

TEST(TimeControl, FixedBudgetKeepsTheMargin) {
    struct row {
        duration per_move, margin, limit;
    };
    std::vector<row> const rows = {
        {ms(1000), ms(50), ms(950)},  // movetime 1000, st 1
        {ms(300), ms(50), ms(250)},   // st 0.3
        {ms(100), ms(50), ms(50)},    // st 0.1: the margin held back is at most half the time
        {ms(60), ms(50), ms(30)},    {ms(60), -ms(50), ms(60)}, {ms(1), ms(50), ms(1)},
        {0, ms(50), ms(1)},          {-ms(5), ms(50), ms(1)},
    };
    for (row const& r : rows) {
        think_budget const b = fixed_budget(r.per_move, r.margin);
        EXPECT_EQ(b.hard, r.limit) << r.per_move;
        EXPECT_EQ(b.soft, r.limit) << r.per_move;  // iterations start until the end
    }
}

TEST(TimeControl, AfterMoveCarriesHalfTheUnusedTime) {
    duration bonus = ms(7);
    duration remaining = ms(10000);
    {
        stream_capture capture(std::cerr);
        after_move(ms(1000), ms(400), bonus, remaining);
        EXPECT_EQ(capture.text(), "Elapsed: 400 ms\n");
    }
    EXPECT_EQ(bonus, ms(300));
    EXPECT_EQ(remaining, ms(9600));
    stream_capture capture(std::cerr);
    after_move(ms(1000), ms(1000), bonus, remaining);
    EXPECT_EQ(bonus, 0);
    EXPECT_EQ(remaining, ms(8600));
}

TEST(TimeControl, XboardLimitIsTheUciPlan) {
    // The learnt overheads are not taken from the plan: 4.8 s at ply 0 plans
    // 120 ms, as over UCI.
    xboard_clock clock;
    clock.time_remaining = ms(4800);
    EXPECT_EQ(xboard_time_limit(clock, 0), ms(120));
    EXPECT_EQ(xboard_time_limit(clock, 0), uci_time_limit(ms(4800), 0, 0, 0));
    clock.time_remaining = ms(40000);
    EXPECT_EQ(xboard_time_limit(clock, 1), ms(40000) / 39);
    // 40 moves per control: each side's first move has 40 to play, its 40th
    // (white at ply 79, black at ply 80) is the last before the control.
    clock.moves_per_control = 40;
    EXPECT_EQ(xboard_time_limit(clock, 1), ms(40000) / 40);
    EXPECT_EQ(xboard_time_limit(clock, 2), ms(40000) / 40);
    EXPECT_EQ(xboard_time_limit(clock, 3), ms(40000) / 39);
    EXPECT_EQ(xboard_time_limit(clock, 79), ms(40000));
    EXPECT_EQ(xboard_time_limit(clock, 80), ms(40000));
    EXPECT_EQ(xboard_time_limit(clock, 81), ms(40000) / 40);
    clock.moves_per_control = 0;
    clock.increment = ms(1000);
    EXPECT_EQ(xboard_time_limit(clock, 0), ms(1000) + ms(1000));
}

TEST(TimeControl, XboardBudget) {
    struct row {
        char const* what;
        int64_t moves_per_control;
        duration remaining, increment;
        int32_t ply;
        duration soft, hard;
    };
    std::vector<row> const rows = {
        {"level 2 1 0, first move", 2, ms(60000), 0, 1, ms(15000), ms(30000)},
        {"level 2 1 0, one move to go: all but the margin", 2, ms(60000), 0, 3, ms(29975), ms(59950)},
        {"level 40 1 0, black's 40th move", 40, ms(20000), 0, 80, ms(9975), ms(19950)},
        {"level 0 5 0: the divisor", 0, ms(300000), 0, 1, 3846153, 7692307},
        {"level 0 5 0.05: the share and the increment", 0, ms(5000), ms(50), 1, 89102, 178205},
        {"level 0 0:02 1, clock below the increment: 80% of it", 0, ms(1200), ms(1000), 1, ms(480), ms(960)},
        {"level 0 0:01 1, clock at the reserve: a twentieth", 0, ms(200), ms(1000), 1, 5000, ms(10)},
        {"a clock below the reserve: a twentieth of it", 0, ms(30), 0, 1, 750, 1500},
        {"a clock of 0", 0, 0, 0, 1, ms(5), ms(10)},
    };
    for (row const& r : rows) {
        SCOPED_TRACE(r.what);
        xboard_clock clock;
        clock.moves_per_control = r.moves_per_control;
        clock.time_remaining = r.remaining;
        clock.increment = r.increment;
        think_budget const b = xboard_budget(clock, r.ply, ms(50));
        EXPECT_EQ(b.soft, r.soft);
        EXPECT_EQ(b.hard, r.hard);
    }
}

TEST(TimeControl, XboardBonusLargerThanRemainingIsDropped) {
    xboard_clock clock;
    clock.time_remaining = ms(4000);
    clock.bonus = ms(5000);
    EXPECT_EQ(xboard_time_limit(clock, 0), ms(100));  // 4000 / 40
    EXPECT_EQ(clock.bonus, 0);
    clock.bonus = ms(1000);
    EXPECT_EQ(xboard_time_limit(clock, 0), ms(1000) + ms(75));
    EXPECT_EQ(clock.bonus, ms(1000));
}

TEST(TimeControl, XboardAfterMoveGrowsOnlyTheInternalOverhead) {
    xboard_clock clock;
    clock.time_remaining = ms(10000);
    clock.bonus = ms(40);
    {
        // Over-run by less than the internal overhead: only the bonus changes.
        stream_capture capture(std::cerr);
        xboard_after_move(ms(1000), ms(1050), clock);
        EXPECT_EQ(capture.text(), "Elapsed: 1050 ms\n");
    }
    EXPECT_EQ(clock.bonus, 0);
    EXPECT_EQ(clock.internal_overhead, ms(100));
    EXPECT_EQ(clock.time_remaining, ms(8950));
    {
        stream_capture capture(std::cerr);
        xboard_after_move(ms(1000), ms(1300), clock);
        EXPECT_EQ(capture.text(), "Elapsed: 1300 ms\nUpdating internal overhead from 100 ms to 300 ms \n");
    }
    EXPECT_EQ(clock.internal_overhead, ms(300));
    stream_capture capture(std::cerr);
    xboard_after_move(ms(1000), ms(600), clock);
    EXPECT_EQ(clock.bonus, ms(200));
    EXPECT_EQ(clock.internal_overhead, ms(300));
    // A book move changes neither bonus nor overheads.
    xboard_after_book_move(ms(5), clock);
    EXPECT_EQ(clock.bonus, ms(200));
    EXPECT_EQ(clock.time_remaining, ms(8950 - 1300 - 600 - 5));
}

TEST(TimeControl, LevelSampleRules) {
    struct sample_case {
        char const* what;
        color think_side;
        int32_t thinks;
        duration remaining;
        duration previous_sum;
        duration expected_overhead;
        char const* expected_line;
    };
    duration const base = ms(300000);
    sample_case const cases[] = {
        {"accepted", white, 2, base + ms(1000), 0, ms(500),
         "Updating communication overhead from 50 ms to 500 ms \n"},
        {"2 s per think or more is ignored", white, 1, base + ms(2000), 0, ms(50), ""},
        {"negative discrepancy below the bound", white, 1, base - ms(1999), 0, 0,
         "Updating communication overhead from 50 ms to 0 ms \n"},
        {"negative sum gives 0", white, 1, base + ms(100), -ms(400), 0,
         "Updating communication overhead from 50 ms to 0 ms \n"},
        {"other side thought last", black, 3, base + ms(100), 0, ms(50), ""},
        {"no think since the last level", white, 0, base + ms(100), 0, ms(50), ""},
    };
    for (sample_case const& c : cases) {
        xboard_clock clock;
        clock.think_side = c.think_side;
        clock.thinks_since_level = c.thinks;
        clock.time_remaining = c.remaining;
        clock.overhead_sum = c.previous_sum;
        clock.overhead_samples = c.previous_sum != 0 ? 1 : 0;
        stream_capture capture(std::cerr);
        apply_level(clock, white, base, 40, ms(2000));
        EXPECT_EQ(clock.communication_overhead, c.expected_overhead) << c.what;
        EXPECT_EQ(capture.text(), c.expected_line) << c.what;
        // The counters restart and the new control is installed in every case.
        EXPECT_EQ(clock.thinks_since_level, 0) << c.what;
        EXPECT_EQ(clock.time_remaining, base) << c.what;
        EXPECT_EQ(clock.moves_per_control, 40) << c.what;
        EXPECT_EQ(clock.increment, ms(2000)) << c.what;
    }
}

TEST(TimeControl, LevelSamplesAverageOverAllThinks) {
    xboard_clock clock;
    stream_capture capture(std::cerr);
    for (int i = 0; i < 3; ++i) note_think_start(clock, black, 1234);
    EXPECT_EQ(clock.think_side, black);
    EXPECT_EQ(clock.think_start, 1234);
    clock.time_remaining = ms(60000) + ms(900);
    level_overhead_sample(clock, black, ms(60000));
    EXPECT_EQ(clock.communication_overhead, ms(300));
    clock.thinks_since_level = 1;
    clock.time_remaining = ms(60000) + ms(100);
    level_overhead_sample(clock, black, ms(60000));
    EXPECT_EQ(clock.overhead_samples, 4);
    EXPECT_EQ(clock.communication_overhead, ms(250));
}

// ---- logging ----

namespace {

std::string log_path(std::string const& name) {
    return testing::TempDir() + "zanthor_util_" + std::to_string(getpid()) + "_" + name;
}

}  // namespace

TEST(ProtocolLine, DropsOneTrailingCarriageReturnOnly) {
    // Each input ends in its own way; the lines read, then the end of input.
    using namespace std::string_literals;
    std::istringstream in("uci\r\nisready\nstop\r\r\n\r\nposition startpos\rmoves e2e4\na\0b\r\nlast\r"s);
    std::vector<std::string> const expected = {
        "uci", "isready", "stop\r", "", "position startpos\rmoves e2e4", "a\0b"s, "last"};
    std::vector<std::string> lines;
    std::string line;
    while (read_protocol_line(in, line)) lines.push_back(line);
    EXPECT_EQ(lines, expected);
    EXPECT_FALSE(read_protocol_line(in, line));
}

TEST(Logbuf, WithoutLogFilePassesOutputThroughUnchanged) {
    std::stringbuf target;
    logger::logbuf tee(&target, "");
    EXPECT_FALSE(tee.log_is_open());
    std::ostream out(&tee);
    out << "uciok" << '\n' << 42 << std::flush;
    out.put('x');
    out.write("\0y", 2);
    EXPECT_EQ(target.str(), std::string("uciok\n42x\0y", 11));
}

TEST(Logbuf, AppendsToExistingFileInWriteOrder) {
    std::string const path = log_path("append.txt");
    {
        std::ofstream old(path);
        old << "earlier run\n";
    }
    std::stringbuf out_target, err_target;
    {
        logger::logbuf err_tee(&err_target, path);
        logger::logbuf out_tee(&out_target, path);
        std::ostream err(&err_tee), out(&out_tee);
        err << "Zanthor\n";
        out << "uciok\n";
        err.put('e');
        out.put('o');
        logger::write_line(err, "done");
    }
    EXPECT_EQ(read_file(path), "earlier run\nZanthor\nuciok\neodone\n");
    EXPECT_EQ(out_target.str(), "uciok\no");
    EXPECT_EQ(err_target.str(), "Zanthor\nedone\n");
    std::remove(path.c_str());
}

TEST(Logbuf, InputLinesGoToTheStandardOutputLogOnly) {
    std::string const path = log_path("input.txt");
    std::remove(path.c_str());
    std::stringbuf target;
    {
        logger::logbuf tee(&target, path);
        std::streambuf* saved = std::cout.rdbuf(&tee);
        std::cout << "id name Zanthor\n";
        logger::log_input_line("isready");
        std::cout << "readyok\n";
        std::cout.rdbuf(saved);
    }
    EXPECT_EQ(read_file(path), "id name Zanthor\nisready\nreadyok\n");
    EXPECT_EQ(target.str(), "id name Zanthor\nreadyok\n");
    // Without a tee on standard output the call does nothing.
    logger::log_input_line("quit");
    EXPECT_EQ(read_file(path), "id name Zanthor\nisready\nreadyok\n");
    std::remove(path.c_str());
}

TEST(Logbuf, LogFileInMissingDirectoryLeavesOutputWorking) {
    std::string const path = log_path("missing_dir") + "/log.txt";
    std::stringbuf target;
    logger::logbuf tee(&target, path);
    EXPECT_FALSE(tee.log_is_open());
    EXPECT_EQ(tee.open_error(), ENOENT);
    std::ostream out(&tee);
    out << "bestmove e2e4\n" << std::flush;
    EXPECT_TRUE(out.good());
    EXPECT_EQ(target.str(), "bestmove e2e4\n");
}

TEST(LogbufThreaded, LinesFromSeveralThreadsStayWhole) {
    std::string const path = log_path("threads.txt");
    std::remove(path.c_str());
    std::stringbuf target;
    constexpr int writers = 4;
    constexpr int lines = 300;
    {
        logger::logbuf tee(&target, path);
        std::ostream out(&tee);
        std::vector<std::thread> threads;
        for (int w = 0; w < writers; ++w)
            threads.emplace_back([&out, w] {
                std::string const line = "info depth " + std::to_string(w) + " pv e2e4 e7e5 g1f3 b8c6";
                for (int i = 0; i < lines; ++i) logger::write_line(out, line);
            });
        for (std::thread& t : threads) t.join();
    }
    for (std::string const& text : {target.str(), read_file(path)}) {
        std::istringstream in(text);
        std::string line;
        int count[writers] = {};
        while (std::getline(in, line)) {
            ASSERT_EQ(line.size(), 35u) << line;
            int const w = line[11] - '0';
            ASSERT_TRUE(w >= 0 && w < writers) << line;
            EXPECT_EQ(line, "info depth " + std::to_string(w) + " pv e2e4 e7e5 g1f3 b8c6");
            ++count[w];
        }
        for (int w = 0; w < writers; ++w) EXPECT_EQ(count[w], lines);
    }
    std::remove(path.c_str());
}

// Clock values arrive from the GUI unchecked: extreme ones must give sane
// limits and clocks, never a wrapped sum or a division by zero.
TEST(TimeControl, ExtremeClockValuesNeitherWrapNorFault) {
    constexpr duration lowest = std::numeric_limits<duration>::min();
    // The increment would overflow the sum, which is held at the largest duration.
    EXPECT_EQ(uci_time_limit(duration_max, duration_max, 0, 0), duration_max);
    EXPECT_EQ(uci_time_limit(lowest, 0, ms(5), 0), ms(10));

    xboard_clock clock;
    clock.time_remaining = ms(40000);
    clock.moves_per_control = std::numeric_limits<int64_t>::min();
    EXPECT_GE(xboard_time_limit(clock, 1), ms(10));
    clock.moves_per_control = std::numeric_limits<int64_t>::max();
    EXPECT_EQ(xboard_time_limit(clock, std::numeric_limits<int32_t>::max()), ms(10));
    clock.moves_per_control = 0;
    clock.time_remaining = duration_max;
    clock.increment = duration_max;
    EXPECT_EQ(xboard_time_limit(clock, 0), duration_max);

    think_budget b = clock_budget(duration_max, duration_max, duration_max, 0, 1, lowest);
    EXPECT_EQ(b.hard, duration_max);
    b = clock_budget(lowest, lowest, lowest, 0, std::numeric_limits<int64_t>::max(), duration_max);
    EXPECT_EQ(b.hard, ms(10));
    b = clock_budget(ms(1000), 0, 0, 0, 0, duration_max);
    EXPECT_EQ(b.hard, ms(10));
    b = fixed_budget(duration_max, lowest);
    EXPECT_EQ(b.hard, duration_max);
    b = fixed_budget(lowest, duration_max);
    EXPECT_EQ(b.hard, ms(1));
    clock.time_remaining = ms(1000);
    EXPECT_EQ(xboard_budget(clock, 1, duration_max).hard, ms(10));

    // A wall clock set back during an unbounded search gives a negative elapsed time.
    stream_capture capture(std::cerr);
    duration bonus = 0;
    duration remaining = duration_max;
    after_move(duration_max, -ms(3), bonus, remaining);
    EXPECT_EQ(remaining, duration_max);
    EXPECT_GT(bonus, 0);
    remaining = lowest;
    after_move(ms(100), ms(200), bonus, remaining);
    EXPECT_EQ(remaining, lowest);
    EXPECT_EQ(bonus, 0);
    clock.time_remaining = lowest;
    xboard_after_move(ms(100), ms(50), clock);
    EXPECT_EQ(clock.time_remaining, lowest);
    xboard_after_book_move(ms(5), clock);
    EXPECT_EQ(clock.time_remaining, lowest);
}

// Products the divisors cannot reduce are still exact; quotients beyond
// 64 bits are clamped, and -2^63 / -1 does not fault.
TEST(Clock, ScaleStaysExactBeyondSixtyFourBitProducts) {
    constexpr int64_t lowest = std::numeric_limits<int64_t>::min();
    constexpr int64_t highest = std::numeric_limits<int64_t>::max();
    struct scale_case {
        int64_t value, num, den, expected;
    };
    scale_case const cases[] = {
        {30000000001LL, 1000000000, 7, 4285714285857142857LL},  // the product exceeds 64 bits
        {10000000000000LL, 1000000000, 3, highest},             // so does the quotient
        {lowest, 1, -1, highest},
        {lowest, 1, 1, lowest},
        {lowest, lowest, lowest, lowest},
        {0, lowest, lowest, 0},
        {highest, highest, 1, highest},
        {highest, highest, -1, lowest},
    };
    for (scale_case const& c : cases)
        EXPECT_EQ(scale(c.value, c.num, c.den), c.expected) << c.value << " " << c.num << " " << c.den;
}
