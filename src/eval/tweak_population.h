// Candidate parameter sets of the tuning mode: scoring, random creation, mutation, crossover, selection.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "eval/tweak_data.h"
#include "util/random.h"

// One value per record of tweak_parameters, in registration order, with the
// errors of its last scoring (centipawns).
struct candidate {
    std::vector<int16_t> values;
    double mean_error = 0;
    int16_t largest_error = 0;
};

// The candidates of a generation; owns them.
using population = std::vector<candidate>;
// The value lists of the candidates a population owns, compared element by
// element; keeps a population free of duplicates.
using duplicate_set = std::set<std::vector<int16_t>>;

// The population size kept by selection and the number of best ones always kept.
constexpr size_t population_size = 50;
constexpr size_t elite_size = 10;

// Appends c unless the population already owns its value list; true if appended.
bool add_candidate(population& pop, duplicate_set& owned, candidate c);

// Writes the candidate's values into the parameters and rederives the tables.
void apply_candidate(candidate const& c);

// Applies c and fills its mean and largest error over the records; the
// parameters keep c's values afterwards. Without records the mean error is
// infinite, so such a candidate never becomes a new best.
void score_candidate(candidate& c, std::vector<training_record>& records);

// Makes n attempts at a scored candidate of uniformly drawn values; a
// duplicate is discarded, so fewer than n may be added.
void add_random_candidates(population& pop, duplicate_set& owned, std::vector<training_record>& records,
                           int n);

// Four rounds of mutation, each over the candidates present when it starts:
// per candidate a copy with one value lowered by 1, one with a value raised
// by 1 and one with a value redrawn, each staying within its range. New
// candidates are appended unscored.
void mutate_population(population& pop, duplicate_set& owned);

// For every candidate present, a child that takes each value from it or
// from a random partner; new children are scored and appended.
void cross_over(population& pop, duplicate_set& owned, std::vector<training_record>& records,
                random_source& random);

// Sorts by mean error, best first; then, when more than population_size
// candidates exist, keeps the elite and a random choice of the rest up to
// population_size, and rebuilds the duplicate set.
void select_survivors(population& pop, duplicate_set& owned, random_source& random);
