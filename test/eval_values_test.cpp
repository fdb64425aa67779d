// Tests of the evaluation parameters: derived tables, phase blending and the tuning registry.
#include "eval/eval_values.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iomanip>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fixture_values.h"
#include "test_setup.h"

namespace {

// Restores the default parameters after tests that change them.
class EvalValues : public testing::Test {
protected:
    void SetUp() override {
        init_engine_tables();
        use_fixture_values();
    }
    void TearDown() override {
        set_default_eval_values();
        update_derived_values();
    }
};

TEST_F(EvalValues, KnightMobilityTableFollowsTheCurve) {
    const score expected[9] = {score(-68, -11), score(-64, -11), score(-60, -11),
                               score(-56, -11), score(-52, -1),  score(-48, 7),
                               score(-44, 7),   score(-40, 7),   score(-36, 7)};
    for (int n = 0; n < 9; ++n) EXPECT_EQ(eval_values.knight_mobility[n], expected[n]) << "n = " << n;
    EXPECT_EQ(eval_values.rook_mobility[0], score(-18, -11));
    EXPECT_EQ(eval_values.rook_mobility[14], score(8, 42));
}

// For every piece kind and half: min up to the offset, min + rise just after,
// never above max on the rising part.
TEST_F(EvalValues, MobilityCurvesStartAtMinAndRiseAfterTheOffset) {
    struct curve {
        score const* table;
        int length;
        score min, max, rise, offset;
    };
    eval_parameters const& v = eval_values;
    const curve curves[] = {
        {v.knight_mobility, 9, v.mobility_knight_min, v.mobility_knight_max, v.mobility_knight_rise,
         v.mobility_knight_offset},
        {v.bishop_mobility, 14, v.mobility_bishop_min, v.mobility_bishop_max, v.mobility_bishop_rise,
         v.mobility_bishop_offset},
        {v.rook_mobility, 15, v.mobility_rook_min, v.mobility_rook_max, v.mobility_rook_rise,
         v.mobility_rook_offset},
        {v.queen_mobility, 28, v.mobility_queen_min, v.mobility_queen_max, v.mobility_queen_rise,
         v.mobility_queen_offset},
    };
    for (curve const& c : curves) {
        for (int half = 0; half < 2; ++half) {
            auto get = [half](score s) { return half ? s.eg() : s.mg(); };
            int offset = get(c.offset);
            for (int n = 0; n <= offset; ++n) EXPECT_EQ(get(c.table[n]), get(c.min));
            EXPECT_EQ(get(c.table[offset + 1]), std::min(get(c.min) + get(c.rise), int(get(c.max))));
            for (int n = 0; n < c.length; ++n) EXPECT_LE(get(c.table[n]), get(c.max));
        }
    }
}

TEST_F(EvalValues, MobilityMinAboveMaxStillAppliesUpToTheOffset) {
    eval_values.mobility_rook_min = score(20, 20);
    eval_values.mobility_rook_max = score(5, 5);
    update_derived_values();
    // Offsets are 6 (mg) and 3 (eg).
    EXPECT_EQ(eval_values.rook_mobility[6].mg(), 20);
    EXPECT_EQ(eval_values.rook_mobility[7].mg(), 5);
    EXPECT_EQ(eval_values.rook_mobility[3].eg(), 20);
    EXPECT_EQ(eval_values.rook_mobility[4].eg(), 5);
}

TEST_F(EvalValues, KingAttackTableExamples) {
    struct example {
        int index;
        score value;
    };
    const example examples[] = {{0, score(0, 0)},      {44, score(0, 0)},     {45, score(20, 0)},
                                {60, score(69, 0)},    {99, score(235, 0)},   {100, score(240, 46)},
                                {120, score(335, 66)}, {125, score(359, 71)}, {126, score(363, 72)},
                                {199, score(363, 145)}};
    for (example const& e : examples)
        EXPECT_EQ(eval_values.king_attack[e.index], e.value) << "index " << e.index;
    // The middle-game half first meets its ceiling min + max = 363 at 126; the
    // end-game half rises to the last index without reaching 1045.
    for (int i = 0; i < 126; ++i) EXPECT_LT(eval_values.king_attack[i].mg(), 363);
    for (int i = 126; i < 200; ++i) EXPECT_EQ(eval_values.king_attack[i].mg(), 363);
    for (int i = 101; i < 200; ++i)
        EXPECT_GT(eval_values.king_attack[i].eg(), eval_values.king_attack[i - 1].eg());
}

TEST_F(EvalValues, KingAttackIsZeroUpToAChangedOffset) {
    eval_values.king_attack_offset[0] = 10;
    eval_values.king_attack_offset[1] = 0;
    update_derived_values();
    for (int i = 0; i <= 10; ++i) EXPECT_EQ(eval_values.king_attack[i].mg(), 0);
    EXPECT_EQ(eval_values.king_attack[11].mg(), 18 + 2);
    EXPECT_EQ(eval_values.king_attack[0].eg(), 0);
    EXPECT_EQ(eval_values.king_attack[1].eg(), 45 + 1);
}

TEST_F(EvalValues, DerivedConstants) {
    EXPECT_EQ(eval_values.material_values[pawn], score(85, 93));
    EXPECT_EQ(eval_values.material_values[queen], score(1181, 962));
    EXPECT_EQ(eval_values.material_values[king], score(20000, 20000));
    EXPECT_EQ(eval_values.material_values[none], score(0, 0));
    EXPECT_EQ(eval_values.phase_transition_begin, 8498);
    EXPECT_EQ(eval_values.phase_transition_end, 1000);
    EXPECT_EQ(eval_values.phase_transition_duration, 7498);
    EXPECT_EQ(eval_values.insufficient_material_threshold, 373);
}

TEST_F(EvalValues, BlendingByMaterial) {
    struct example {
        score s;
        int16_t material;
        int expected;
    };
    const example examples[] = {
        {score(100, 200), 4249, 156},  // c = 145: 43 + 113
        {score(100, 200), 8498, 100},  // full material: middle game
        {score(100, 200), 9500, 100},  // more than the start position: never extrapolated
        {score(100, 200), 1000, 200},  // end game
        {score(100, 200), 0, 200},    {score(0, 256), 1001, 255},  // c = 255 just above the end
        {score(-3, 0), 8468, -2},  // c = 1: -3 * 255 / 256 truncates towards zero
        {score(0, -3), 8468, 0},
    };
    for (example const& e : examples)
        EXPECT_EQ(blend(e.s, e.material), e.expected) << e.s << " at " << e.material;
    EXPECT_EQ(score(100, 200).scale(4249), 156);
}

TEST_F(EvalValues, PawnValueMovesThePhaseBounds) {
    eval_values.mg_material_values[pawn] = 100;
    update_derived_values();
    EXPECT_EQ(eval_values.phase_transition_begin, 8498 + 2 * 8 * 15);
    EXPECT_EQ(eval_values.phase_transition_duration, 8498 + 240 - 1000);
    EXPECT_EQ(eval_values.material_values[pawn], score(100, 93));
    // c = ((8738 - 4249) * 256) / 7738 = 148
    EXPECT_EQ(blend(score(100, 200), 4249), 100 * 108 / 256 + 200 * 148 / 256);
}

TEST_F(EvalValues, ScoreArithmeticWrapsAt16Bits) {
    score big(32767, -32768);
    EXPECT_EQ(big + score(1, -1), score(-32768, 32767));
    EXPECT_EQ(-score(5, -7), score(-5, 7));
    EXPECT_EQ(score(300, -2) * 200, score(int16_t(60000), -400));
    std::ostringstream text;
    text << score(25, 49);
    EXPECT_EQ(text.str(), "25 49");
}

// A record's name split into the parameter, its index (-1 without one) and
// the half of a score it names ("" for a plain value).
struct record_name {
    std::string parameter;
    int index = -1;
    std::string half;
};

// Reads "name", "name[i]", "name.mg()" or "name[i].eg()"; false otherwise.
bool read_record_name(std::string const& text, record_name& out) {
    static std::regex const form(R"(([a-z][a-z0-9_]*)(\[([0-9]+)\])?(\.(mg|eg)\(\))?)");
    std::smatch m;
    if (!std::regex_match(text, m, form)) return false;
    out.parameter = m[1];
    out.index = m[3].matched ? std::stoi(m[3]) : -1;
    out.half = m[5];
    return true;
}

// Where a record's value lives, counted in 16-bit words from the start of the parameter set.
std::ptrdiff_t word_of(tweak_parameter const& t) {
    return t.value - reinterpret_cast<int16_t*>(&eval_values);
}

// The tuning listing of the current values: one "name = value;" line per record,
// the name in a column of 30 and the value in one of 5, as the tuning mode prints it.
std::string tuning_listing() {
    std::ostringstream listing;
    for (tweak_parameter const& t : tweak_parameters)
        listing << '\t' << std::left << std::setw(30) << t.name << " = " << std::right << std::setw(5)
                << *t.value << ";\n";
    return listing.str();
}

TEST_F(EvalValues, RegistryNamesEachValueOnceWithItsOwnRange) {
    register_tweak_parameters();
    std::size_t const count = tweak_parameters.size();
    register_tweak_parameters();  // a second call adds nothing
    ASSERT_EQ(tweak_parameters.size(), count);
    ASSERT_GT(count, 0u);

    std::set<std::string> names;
    std::set<int16_t*> targets;
    std::ptrdiff_t const words = std::ptrdiff_t(sizeof eval_values / sizeof(int16_t));
    for (tweak_parameter const& t : tweak_parameters) {
        SCOPED_TRACE(t.name);
        record_name name;
        EXPECT_TRUE(read_record_name(t.name, name));
        EXPECT_TRUE(names.insert(t.name).second) << "named twice";
        EXPECT_TRUE(targets.insert(t.value).second) << "shares its value";
        EXPECT_TRUE(word_of(t) >= 0 && word_of(t) < words) << "outside the parameter set";
        // The default lies in the range, and the range leaves room to tune.
        EXPECT_LT(t.min, t.max);
        EXPECT_LE(t.min, *t.value);
        EXPECT_GE(t.max, *t.value);
        // The tuning listing's columns hold the name and every value of the range.
        EXPECT_LE(t.name.size(), 30u);
        EXPECT_LE(std::to_string(t.min).size(), 5u);
        EXPECT_LE(std::to_string(t.max).size(), 5u);
    }
}

TEST_F(EvalValues, RegistryNamesMatchTheirTargets) {
    // A score's halves are two adjacent words, middle game first; the
    // entries of one indexed parameter lie one stride apart in index order.
    register_tweak_parameters();
    std::map<std::string, std::ptrdiff_t> word_by_name;
    for (tweak_parameter const& t : tweak_parameters) word_by_name[t.name] = word_of(t);
    std::map<std::string, std::map<int, std::ptrdiff_t>> entries;  // parameter and half: index to word
    for (tweak_parameter const& t : tweak_parameters) {
        SCOPED_TRACE(t.name);
        record_name name;
        ASSERT_TRUE(read_record_name(t.name, name));
        if (name.half == "mg") {
            std::string const partner = t.name.substr(0, t.name.size() - 5) + ".eg()";
            ASSERT_EQ(word_by_name.count(partner), 1u) << "without " << partner;
            EXPECT_EQ(word_by_name[partner], word_of(t) + 1) << partner;
        }
        if (name.index >= 0) entries[name.parameter + "." + name.half][name.index] = word_of(t);
    }
    for (auto const& [parameter, by_index] : entries) {
        if (by_index.size() < 2) continue;
        SCOPED_TRACE(parameter);
        auto const first = by_index.begin();
        auto const second = std::next(first);
        std::ptrdiff_t const stride = (second->second - first->second) / (second->first - first->first);
        EXPECT_GT(stride, 0);
        for (auto const& [index, word] : by_index)
            EXPECT_EQ(word, first->second + (index - first->first) * stride) << "index " << index;
    }
}

TEST_F(EvalValues, TuningListingRoundTripsEveryValue) {
    // Values away from the defaults, each in its record's range, printed as
    // the tuning mode prints them and read back by name into fresh defaults.
    register_tweak_parameters();
    std::vector<int16_t> written;
    for (tweak_parameter const& t : tweak_parameters) {
        int const span = t.max - t.min + 1;
        int const shift = 1 + int(written.size()) % (span - 1);  // never a whole span: never the default
        written.push_back(int16_t(t.min + (*t.value - t.min + shift) % span));
        *t.value = written.back();
    }
    std::string const listing = tuning_listing();
    set_default_eval_values();

    std::map<std::string, tweak_parameter const*> by_name;
    for (tweak_parameter const& t : tweak_parameters) by_name[t.name] = &t;
    std::istringstream lines(listing);
    std::string name, equals, value;
    std::size_t read = 0;
    while (lines >> name >> equals >> value) {
        ASSERT_EQ(equals, "=");
        ASSERT_EQ(value.back(), ';');
        ASSERT_EQ(by_name.count(name), 1u) << name;
        *by_name[name]->value = int16_t(std::stoi(value));
        ++read;
    }
    EXPECT_EQ(read, tweak_parameters.size());
    for (std::size_t i = 0; i < tweak_parameters.size(); ++i)
        EXPECT_EQ(*tweak_parameters[i].value, written[i]) << tweak_parameters[i].name;
}

TEST_F(EvalValues, EveryRangeEndKeepsTheDerivedValuesSound) {
    // One record at a time at either end of its range: the phase still has
    // a length to blend over, and the insufficient-material line stays positive.
    register_tweak_parameters();
    for (tweak_parameter const& t : tweak_parameters) {
        for (int16_t end : {t.min, t.max}) {
            SCOPED_TRACE(t.name + " = " + std::to_string(end));
            int16_t const kept = *t.value;
            *t.value = end;
            update_derived_values();
            EXPECT_GT(eval_values.phase_transition_duration, 0);
            EXPECT_GT(eval_values.insufficient_material_threshold, 0);
            *t.value = kept;
        }
    }
    update_derived_values();
}

TEST_F(EvalValues, WritingThroughTheRegistryChangesTheDerivedTables) {
    register_tweak_parameters();
    *tweak_parameters[0].value = 100;  // mg_material_values[1]
    update_derived_values();
    EXPECT_EQ(eval_values.material_values[pawn].mg(), 100);
    EXPECT_EQ(eval_values.phase_transition_begin, 8738);
}

}  // namespace
