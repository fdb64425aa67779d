// Tests of the tuning mode: reading reference data, scoring, the population operations and the running mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "board/fen.h"
#include "engine_process.h"
#include "eval/diagnostics.h"
#include "eval/eval_values.h"
#include "eval/evaluate.h"
#include "eval/pawn_hash.h"
#include "eval/tweak_data.h"
#include "eval/tweak_population.h"
#include "scratch_directory.h"
#include "test_setup.h"

namespace {

// A scratch directory holding test/testpositions.txt and test/data.txt.
class training_directory : public scratch_directory {
public:
    training_directory(std::string const& positions, std::string const& data) {
        write(test_positions_file, positions);
        write(reference_data_file, data);
    }
    std::string positions_file() const { return file(test_positions_file); }
    std::string data_file() const { return file(reference_data_file); }
};

// The first n lines of a project file, each with its line break.
std::string first_lines(std::string const& file, int n) {
    std::ifstream in(std::string(ZANTHOR_SOURCE_DIR) + "/" + file);
    std::string text, line;
    for (int i = 0; i < n && std::getline(in, line); ++i) text += line + "\n";
    return text;
}

// Restores the default evaluation parameters after a test that scored candidates.
struct default_parameters_guard {
    ~default_parameters_guard() {
        set_default_eval_values();
        update_derived_values();
    }
};

// A candidate holding the parameters' current values.
candidate current_values() {
    candidate c;
    for (tweak_parameter const& t : tweak_parameters) c.values.push_back(*t.value);
    return c;
}

// A candidate with every parameter at one of its bounds (&tweak_parameter::min or ::max).
candidate at_bound(int16_t tweak_parameter::*bound) {
    candidate c;
    for (tweak_parameter const& t : tweak_parameters) c.values.push_back(t.*bound);
    return c;
}

// Each number is truncated to whole centipawns before the mean, which is
// itself truncated toward zero.
TEST(Tweak, ReferenceLineTargets) {
    struct line_case {
        char const* text;
        bool has_numbers;
        int target;
    };
    line_case const cases[] = {
        {"0.25 -0.10 0.40", true, 18},  // (25 - 10 + 40) / 3
        {"0.999", true, 99},            // truncated, not rounded
        {"-0.999", true, -99},
        {"0.29", true, 29},  // the decimal value, not the binary product 28.999...
        {"-0.57", true, -57},
        {"-0.5 0.25", true, -12},  // -25 / 2 truncates toward zero
        {"\t1e-2   3 ", true, 150},
        {"20 -20", true, 0},
        {"1000", true, 32767},  // held to 16 bits
        {"", false, 0},
        {"   ", false, 0},
        {"abc 0.5", false, 0},
    };
    for (line_case const& c : cases) {
        SCOPED_TRACE(c.text);
        int16_t target = 12345;
        EXPECT_EQ(parse_reference_line(c.text, target), c.has_numbers);
        if (c.has_numbers) {
            EXPECT_EQ(target, c.target);
        }
    }
}

// Lines whose data holds no number are skipped; the others become records
// with their position, side to move, FEN and target.
TEST(Tweak, LoadingPairsLines) {
    init_engine_tables();
    std::string const fens[3] = {"4k3/8/8/8/8/8/PPP5/4K3 b - -", "not a fen", "4k3/pp6/8/8/8/8/8/4K3 w - -"};
    training_directory dir(fens[0] + "\n" + fens[1] + "\n" + fens[2] + "\n",
                           "0.25 -0.10 0.40\n\n0.999\nextra 1\n");
    std::vector<training_record> records;
    std::string error;
    ASSERT_TRUE(load_training_data(dir.positions_file(), dir.data_file(), records, error)) << error;
    ASSERT_EQ(records.size(), 2u);
    int const expected_targets[2] = {18, 99};
    color const expected_sides[2] = {black, white};
    for (int i = 0; i < 2; ++i) {
        std::string const& fen = fens[i * 2];
        EXPECT_EQ(records[i].fen, fen);
        EXPECT_EQ(records[i].target, expected_targets[i]);
        EXPECT_EQ(records[i].side, expected_sides[i]);
        position p;
        color side;
        ASSERT_TRUE(parse_fen(fen, p, side));
        EXPECT_EQ(records[i].pos.material[white], p.material[white]);
        EXPECT_EQ(records[i].pos.material[black], p.material[black]);
        EXPECT_EQ(records[i].pos.pawn_hash, p.pawn_hash);
    }
}

// A short data file and an unreadable FEN with data stop loading with the
// file and line named; missing files read as empty.
TEST(Tweak, LoadingFailuresNameFileAndLine) {
    init_engine_tables();
    std::string const fen = "4k3/8/8/8/8/8/PPP5/4K3 w - -\n";
    struct failure_case {
        std::string positions;
        std::string data;
        std::string error_start;  // after the file name
    };
    failure_case const cases[] = {
        {fen + fen + fen, "0.1\n0.2\n", "data.txt: line 3: missing"},
        {fen + fen, "", "data.txt: line 1: missing"},
        {fen + "4k3/8/8 w - -\n", "0.1\n0.2\n", "testpositions.txt: line 2: Could not parse fen: "},
    };
    for (failure_case const& c : cases) {
        SCOPED_TRACE(c.error_start);
        training_directory dir(c.positions, c.data);
        std::vector<training_record> records;
        std::string error;
        EXPECT_FALSE(load_training_data(dir.positions_file(), dir.data_file(), records, error));
        EXPECT_NE(error.find("/test/" + c.error_start), std::string::npos) << error;
    }

    std::vector<training_record> records;
    std::string error;
    EXPECT_TRUE(load_training_data("/nonexistent/positions", "/nonexistent/data", records, error));
    EXPECT_TRUE(records.empty());
}

// The project's own files load completely, and the reference values belong
// to their positions: where the reference sees one side ahead by three pawns
// or more, the engine's own evaluation nearly always agrees on the side (a
// data file left from an older position file agrees about half the time).
TEST(Tweak, ProjectDataMatchesPositions) {
    init_engine_tables();
    std::string const root = ZANTHOR_SOURCE_DIR;
    std::vector<training_record> records;
    std::string error;
    ASSERT_TRUE(load_training_data(root + "/" + test_positions_file, root + "/" + reference_data_file,
                                   records, error))
        << error;
    EXPECT_GT(records.size(), 100u);
    int decided = 0, agreeing = 0;
    for (training_record const& r : records) {
        if (std::abs(r.target) < 300) continue;
        ++decided;
        if ((evaluate_uncached(r.pos, r.side) > 0) == (r.target > 0)) ++agreeing;
    }
    ASSERT_GT(decided, 50);
    EXPECT_GE(agreeing * 100, decided * 85)
        << agreeing << " of " << decided << "; rerun tools/reference_evals.py after changing the positions";
}

// The mean and largest error are those of evaluate against the targets, and
// a candidate scores the same before and after another candidate with
// different material and pawn values: no material or pawn-structure value
// survives from the previous scoring.
TEST(Tweak, ScoringUsesCurrentParameters) {
    init_engine_tables();
    register_tweak_parameters();
    default_parameters_guard guard;
    training_directory dir(first_lines(test_positions_file, 40), first_lines(reference_data_file, 40));
    std::vector<training_record> records;
    std::string error;
    ASSERT_TRUE(load_training_data(dir.positions_file(), dir.data_file(), records, error)) << error;
    ASSERT_FALSE(records.empty());

    // The errors a fresh evaluation of every FEN gives with the current
    // parameters, through an empty pawn hash table.
    auto expect_errors_of_fresh_positions = [&](candidate const& c) {
        pawn_hash_table pawns;
        pawns.resize(1);
        double sum = 0;
        int largest = 0;
        for (training_record const& r : records) {
            position p;
            color side;
            ASSERT_TRUE(parse_fen(r.fen, p, side));
            int const diff = std::abs(r.target - evaluate(p, side, pawns));
            sum += diff;
            largest = std::max(largest, diff);
        }
        EXPECT_DOUBLE_EQ(c.mean_error, sum / double(records.size()));
        EXPECT_EQ(c.largest_error, largest);
    };

    candidate defaults = current_values();
    score_candidate(defaults, records);
    expect_errors_of_fresh_positions(defaults);

    // Other pawn values and pawn-structure terms.
    struct change {
        char const* name;
        int16_t value;
    };
    change const changes[] = {{"mg_material_values[1]", 110},
                              {"eg_material_values[1]", 70},
                              {"doubled_pawn.mg()", -50},
                              {"isolated_pawn.eg()", -50},
                              {"passed_pawn.eg()", 100}};
    candidate other = defaults;
    for (change const& ch : changes)
        for (size_t i = 0; i < tweak_parameters.size(); ++i)
            if (tweak_parameters[i].name == ch.name) other.values[i] = ch.value;
    score_candidate(other, records);
    EXPECT_EQ(current_values().values, other.values);  // the parameters keep the last candidate's values
    EXPECT_NE(other.mean_error, defaults.mean_error);
    expect_errors_of_fresh_positions(other);

    candidate again = defaults;
    score_candidate(again, records);
    EXPECT_DOUBLE_EQ(again.mean_error, defaults.mean_error);
    EXPECT_EQ(again.largest_error, defaults.largest_error);

    std::vector<training_record> none;
    score_candidate(again, none);
    EXPECT_FALSE(again.mean_error < 999999.0);
}

// Checks that every value lies within its range and no value list occurs twice.
void expect_valid_population(population const& pop, duplicate_set const& owned) {
    std::set<std::vector<int16_t>> seen;
    for (candidate const& c : pop) {
        ASSERT_EQ(c.values.size(), tweak_parameters.size());
        for (size_t k = 0; k < c.values.size(); ++k) {
            ASSERT_GE(c.values[k], tweak_parameters[k].min) << tweak_parameters[k].name;
            ASSERT_LE(c.values[k], tweak_parameters[k].max) << tweak_parameters[k].name;
        }
        EXPECT_TRUE(seen.insert(c.values).second) << "duplicate candidate";
    }
    EXPECT_EQ(seen, owned);
}

// Mutation from candidates sitting on their bounds never leaves a range, and
// the many mutants that coincide (a step down and back up, the same step
// from two parents) are kept once.
TEST(Tweak, MutationRespectsBoundsAndDuplicates) {
    register_tweak_parameters();
    candidate const lowest = at_bound(&tweak_parameter::min);
    candidate const highest = at_bound(&tweak_parameter::max);
    population pop;
    duplicate_set owned;
    EXPECT_TRUE(add_candidate(pop, owned, lowest));
    EXPECT_FALSE(add_candidate(pop, owned, lowest));  // the same list twice: one candidate
    EXPECT_TRUE(add_candidate(pop, owned, highest));
    EXPECT_EQ(pop.size(), 2u);

    std::srand(7);
    mutate_population(pop, owned);
    EXPECT_GT(pop.size(), 50u);
    EXPECT_LE(pop.size(), 2u * 256u);  // at most three new ones per candidate per round
    expect_valid_population(pop, owned);
}

// Crossover children take each value from one of the two parents, and
// selection keeps the ten best in order plus distinct others up to 50.
TEST(Tweak, CrossoverAndSelection) {
    register_tweak_parameters();
    default_parameters_guard guard;  // scoring applies the children's values
    std::vector<training_record> no_records;
    candidate const lowest = at_bound(&tweak_parameter::min);
    candidate const highest = at_bound(&tweak_parameter::max);
    population pop;
    duplicate_set owned;
    add_candidate(pop, owned, lowest);
    add_candidate(pop, owned, highest);
    std::srand(3);
    random_source random(3);
    cross_over(pop, owned, no_records, random);
    EXPECT_EQ(pop.size(), 4u);  // two children, each almost surely new
    for (candidate const& c : pop)
        for (size_t k = 0; k < c.values.size(); ++k)
            EXPECT_TRUE(c.values[k] == lowest.values[k] || c.values[k] == highest.values[k]);
    expect_valid_population(pop, owned);

    // 80 distinct candidates with known errors, shuffled.
    pop.clear();
    owned.clear();
    for (int i = 0; i < 80; ++i) {
        candidate c = lowest;
        c.values[size_t(i) % c.values.size()] = int16_t(c.values[size_t(i) % c.values.size()] + 1 + i / 124);
        c.mean_error = double((i * 37) % 80);
        add_candidate(pop, owned, c);
    }
    ASSERT_EQ(pop.size(), 80u);
    select_survivors(pop, owned, random);
    ASSERT_EQ(pop.size(), population_size);
    for (size_t i = 0; i < elite_size; ++i) EXPECT_EQ(pop[i].mean_error, double(i));
    for (size_t i = elite_size; i < pop.size(); ++i) EXPECT_GE(pop[i].mean_error, double(elite_size));
    std::set<std::vector<int16_t>> seen;
    for (candidate const& c : pop) EXPECT_TRUE(seen.insert(c.values).second);
    EXPECT_EQ(seen, owned);

    // Small populations are only sorted.
    select_survivors(pop, owned, random);
    EXPECT_EQ(pop.size(), population_size);
    for (size_t i = 1; i < pop.size(); ++i) EXPECT_LE(pop[i - 1].mean_error, pop[i].mean_error);
}

// Unloadable data ends the mode with status 1 and the message, before any generation.
TEST(Tweak, ModeRefusesBadData) {
    std::string const fen = "4k3/8/8/8/8/8/PPP5/4K3 w - -\n";
    struct failure_case {
        std::string positions;
        std::string data;
        std::string message;
    };
    failure_case const cases[] = {
        {fen + fen, "0.1\n", "test/data.txt: line 2: missing\n"},
        {fen + "8/8/8/8 w - -\n", "0.1\n0.2\n", "test/testpositions.txt: line 2: Could not parse fen: "},
    };
    for (failure_case const& c : cases) {
        SCOPED_TRACE(c.message);
        training_directory dir(c.positions, c.data);
        engine_process engine("zanthor", {"tweak"}, dir.path());
        ASSERT_TRUE(engine.started());
        EXPECT_EQ(engine.finish(10000), 1);
        EXPECT_NE(engine.err_text().find(c.message), std::string::npos) << engine.err_text();
        EXPECT_EQ(engine.out_text(), "");
    }
}

// A short run: the load line, a generation's dot, then a new best with the
// full parameter listing on standard error.
TEST(Tweak, ModeReportsNewBest) {
    register_tweak_parameters();
    training_directory dir(first_lines(test_positions_file, 12), first_lines(reference_data_file, 12));
    engine_process engine("zanthor", {"tweak"}, dir.path());
    ASSERT_TRUE(engine.started());
    std::string line;
    ASSERT_TRUE(engine.wait_for_prefix("New best: ", line, 60000)) << engine.out_text();
    engine.finish(300);  // collects what is still in the pipes, then stops it

    std::vector<std::string> const& out = engine.out_lines();
    ASSERT_GE(out.size(), 3u);
    EXPECT_EQ(out[0], "Loaded 12 test positions.");
    EXPECT_EQ(out[1], ".");
    EXPECT_EQ(out[2], line);
    std::istringstream fields(line.substr(10));
    double mean = -1;
    int largest = -1;
    EXPECT_TRUE(fields >> mean >> largest) << line;
    EXPECT_GT(mean, 0.0);
    EXPECT_GE(largest, int(mean));

    std::istringstream err(engine.err_text());
    std::string err_line;
    size_t record = 0;
    while (std::getline(err, err_line) && record < tweak_parameters.size()) {
        if (err_line.empty() || err_line[0] != '\t') continue;
        tweak_parameter const& t = tweak_parameters[record++];
        std::ostringstream name;
        name << '\t' << std::left << std::setw(30) << t.name << " = ";
        ASSERT_EQ(err_line.substr(0, name.str().size()), name.str());
        ASSERT_EQ(err_line.size(), name.str().size() + 6) << err_line;
        EXPECT_EQ(err_line.back(), ';');
        int const value = std::atoi(err_line.substr(name.str().size(), 5).c_str());
        EXPECT_GE(value, t.min) << t.name;
        EXPECT_LE(value, t.max) << t.name;
    }
    EXPECT_EQ(record, tweak_parameters.size());
}

}  // namespace
