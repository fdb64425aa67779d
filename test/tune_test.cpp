// Tests of the tuner: its gradient against the loss itself, the quiet-position filter and extraction.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "board/fen.h"
#include "fixture_values.h"
#include "test_setup.h"
#include "tune/dataset.h"
#include "tune/texel.h"

namespace {

std::string const sample_file = std::string(ZANTHOR_SOURCE_DIR) + "/test/tune_sample.txt";

class Tuner : public testing::Test {
protected:
    void SetUp() override {
        init_engine_tables();
        use_fixture_values();
        std::ifstream in(sample_file);
        std::string error;
        ASSERT_TRUE(read_samples(in, samples, error)) << error;
        ASSERT_GE(samples.size(), 100u);
    }
    void TearDown() override {
        set_default_eval_values();
        update_derived_values();
    }
    std::vector<texel_sample> samples;
};

tweak_parameter const& find_parameter(std::vector<tweak_parameter> const& params, std::string const& name,
                                      size_t& index) {
    for (index = 0; index < params.size(); ++index)
        if (params[index].name == name) return params[index];
    ADD_FAILURE() << "no parameter " << name;
    index = 0;
    return params.front();
}

// The model's gradient at the current values against the central difference
// of the exact loss, for parameters of every kind: material (which also moves
// the phase), piece-square entries (whose slopes are computed, not measured),
// pawn-structure, king-safety curve and mobility-curve values.
TEST_F(Tuner, GradientMatchesTheDifferenceOfTheLoss) {
    std::vector<tweak_parameter> const params = tuning_parameters();
    double const k = 1.1;
    linear_model const model = linearise(samples, params, 2);
    std::vector<double> grad;
    double const at_origin = model_loss(model, samples, model.origin, k, &grad);
    EXPECT_NEAR(at_origin, texel_loss(samples, k, 1), 1e-9) << "the model starts at the exact evaluation";

    // The measured slopes use the tuner's own step (integer evaluations make a
    // difference over another step differ by rounding); the piece-square
    // slopes are computed, and checked over a step of 3.
    for (char const* name : {"mg_material_values[1]", "eg_material_values[2]", "pst_template[2][18].mg()",
                             "pst_template[6][29].eg()", "pst_template[1][13].eg()", "isolated_pawn.eg()",
                             "double_bishop.mg()", "mobility_knight_rise.mg()", "passed_pawn_rank[5].eg()",
                             "threat_by_pawn.mg()", "king_attack_exponent[0]", "rooks_on_open_file.mg()"}) {
        size_t j;
        tweak_parameter const& t = find_parameter(params, name, j);
        bool const computed = std::string(name).rfind("pst_template", 0) == 0;
        int const h = computed ? 3 : difference_step(t);
        int16_t const value = *t.value;
        *t.value = int16_t(value + h);
        update_derived_values();
        double const up = texel_loss(samples, k, 1);
        *t.value = int16_t(value - h);
        update_derived_values();
        double const down = texel_loss(samples, k, 1);
        *t.value = value;
        update_derived_values();
        double const numeric = (up - down) / (2.0 * h);
        EXPECT_NEAR(grad[j], numeric, (computed ? 0.2 : 0.03) * std::fabs(numeric) + 5e-8)
            << name << ": model " << grad[j] << ", loss difference " << numeric;
    }
    // A parameter that no sample uses has no slope.
    size_t unused;
    find_parameter(params, "pst_template[1][0].mg()", unused);  // pawns never stand on the eighth rank
    EXPECT_TRUE(model.columns[unused].empty());
}

// A few descent steps lower the training loss, keep every value in its range
// and leave the best values in place.
TEST_F(Tuner, TuningLowersTheLossWithinTheRanges) {
    std::vector<texel_sample> held_out(samples.begin(), samples.begin() + 20);
    std::vector<texel_sample> training(samples.begin() + 20, samples.end());
    std::vector<tweak_parameter> const params = tuning_parameters();
    tuning_options options;
    options.k = 1.0;
    options.rounds = 1;
    options.iterations = 30;
    options.threads = 2;
    tuning_report const r = tune(training, held_out, params, options);
    EXPECT_LE(r.held_out_after, r.held_out_before);
    EXPECT_NEAR(r.held_out_after, texel_loss(held_out, 1.0, 1), 1e-12) << "the reported values are in place";
    if (r.held_out_after < r.held_out_before) {
        EXPECT_LT(r.train_after, r.train_before);
    }
    for (tweak_parameter const& t : params) {
        EXPECT_GE(*t.value, t.min) << t.name;
        EXPECT_LE(*t.value, t.max) << t.name;
    }
}

TEST_F(Tuner, ScalingConstantFitsTheResults) {
    // Results that follow the logistic curve with k = 1.5 exactly give k back.
    std::vector<texel_sample> fitted(samples.begin(), samples.begin() + 9);
    std::vector<int> evals;
    for (size_t i = 0; i < fitted.size(); ++i) {
        evals.push_back(int(i) * 60 - 240);
        fitted[i].result = float(expected_score(evals.back(), 1.5));
    }
    EXPECT_NEAR(fit_scaling_constant(fitted, evals), 1.5, 0.01);
}

// The written defaults' source assigns every value under its C++ name.
TEST_F(Tuner, DefaultsSourceNamesEveryValue) {
    std::vector<tweak_parameter> const params = default_value_parameters();
    std::ostringstream out;
    write_default_values_source(out, params, "comment");
    std::string const text = out.str();
    for (char const* line : {"    v.mg_material_values[5] = ", "    v.double_bishop.eg_value = ",
                             "    v.pst_template[6][31].mg_value = ", "    v.drawishness = "})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    size_t lines = 0;
    for (char c : text) lines += c == ';';
    EXPECT_EQ(lines, params.size());
}

TEST(DataSet, QuietPositionFilter) {
    init_engine_tables();
    struct example {
        char const* fen;
        position_verdict verdict;
    };
    const example examples[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", position_verdict::quiet},
        // The queen on d5 hangs to the knight.
        {"rnb1kbnr/pppppppp/8/3q4/8/2N5/PPPPPPPP/R1BQKBNR w KQkq -", position_verdict::winning_capture},
        // exd5 exd5: an even trade is quiet.
        {"rnbqkbnr/ppp2ppp/4p3/3p4/4P3/8/PPPP1PPP/RNBQKBNR w KQkq -", position_verdict::quiet},
        // Qxd5 loses the queen to the e6 pawn: no winning capture.
        {"rnbqkbnr/ppp2ppp/4p3/3p4/8/8/PPPPQPPP/RNB1KBNR w KQkq -", position_verdict::quiet},
        {"rnbqkbnr/ppp2ppp/8/1B1pp3/4P3/8/PPPP1PPP/RNBQK1NR b KQkq -", position_verdict::in_check},
        {"8/4P1k1/8/8/8/8/6K1/8 w - -", position_verdict::promotion},
        {"7k/5Q2/6K1/8/8/8/8/8 b - -", position_verdict::no_legal_move},
        {"8/8/4k3/8/8/3NK3/8/8 w - -", position_verdict::insufficient_material},
    };
    for (example const& e : examples) {
        fen_position f(e.fen);
        EXPECT_EQ(int(classify_position(f.p, f.side)), int(e.verdict)) << e.fen;
    }
}

// Extraction skips the opening plies and games not decided over the board,
// labels positions with the result from white's view and keeps only quiet ones.
TEST(DataSet, ExtractionFromGames) {
    init_engine_tables();
    std::string const pgn =
        "[Event \"t\"]\n[White \"a\"]\n[Black \"b\"]\n[Result \"0-1\"]\n[Termination \"normal\"]\n\n"
        "1. f3 {book} e5 2. g4 {+0.1/4 0.01s} Qh4# 0-1\n\n"
        "[Event \"t\"]\n[Result \"1-0\"]\n[Termination \"time forfeit\"]\n\n1. e4 e5 2. Qh5 Nc6 1-0\n\n"
        "[Event \"t\"]\n[Result \"1/2-1/2\"]\n[Termination \"normal\"]\n\n"
        "1. e4 d5 2. Nf3 Nf6 3. Nc3 Bg4 1/2-1/2\n";
    std::istringstream in(pgn);
    std::ostringstream out;
    extraction_counts counts;
    std::string error;
    ASSERT_TRUE(extract_quiet_positions(in, 1, out, counts, error)) << error;
    EXPECT_EQ(counts.games, 2u);
    EXPECT_EQ(counts.skipped, 1u);
    // Game 1: three positions after the first ply; game 3: five, of which the
    // one after 1. e4 d5 (exd5 wins a pawn) and after 2. Nf3 (dxe4) are not quiet.
    EXPECT_EQ(counts.positions, 3u + 5u);
    std::istringstream written(out.str());
    std::vector<texel_sample> read;
    ASSERT_TRUE(read_samples(written, read, error)) << error;
    EXPECT_EQ(read.size(), counts.kept);
    for (texel_sample& s : read) {
        EXPECT_EQ(int(classify_position(s.p, s.side)), int(position_verdict::quiet))
            << position_to_fen(s.p, s.side);
        EXPECT_TRUE(s.result == 0.0f || s.result == 0.5f);
    }
    EXPECT_EQ(read.front().result, 0.0f);
    EXPECT_EQ(read.back().result, 0.5f);

    std::istringstream bad("[Event \"t\"]\n[Result \"1-0\"]\n\n1. e4 e4 1-0\n");
    EXPECT_FALSE(extract_quiet_positions(bad, 0, out, counts, error));
    std::istringstream bad_sample("8/8/8 w - - 1\n");
    EXPECT_FALSE(read_samples(bad_sample, read, error));
}

}  // namespace
