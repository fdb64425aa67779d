// Creating, scoring and selecting the candidate parameter sets of the tuning mode.
#include "eval/tweak_population.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

#include "eval/eval_values.h"
#include "eval/evaluate.h"
#include "util/random.h"

namespace {

constexpr int mutation_rounds = 4;

// A random number of the C library, as an unsigned value.
uint64_t c_random() { return uint64_t(std::rand()); }

// A random index below n drawn from both random sources.
size_t mixed_random_index(size_t n, random_source& random) {
    return size_t((random.next() + c_random()) % n);
}

// A value drawn uniformly from the parameter's range.
int16_t random_value(tweak_parameter const& t) {
    return int16_t(t.min + int(c_random() % uint64_t(t.max - t.min + 1)));
}

// A copy of q with value k replaced, offered to the population unscored.
void add_variant(population& pop, duplicate_set& owned, size_t q, size_t k, int16_t value) {
    candidate c;
    c.values = pop[q].values;
    c.values[k] = value;
    add_candidate(pop, owned, std::move(c));
}

// The three mutation attempts of one candidate.
void mutate_candidate(population& pop, duplicate_set& owned, size_t q) {
    size_t const n = tweak_parameters.size();
    size_t k = size_t(c_random() % n);
    if (pop[q].values[k] > tweak_parameters[k].min)
        add_variant(pop, owned, q, k, int16_t(pop[q].values[k] - 1));
    k = size_t(c_random() % n);
    if (pop[q].values[k] < tweak_parameters[k].max)
        add_variant(pop, owned, q, k, int16_t(pop[q].values[k] + 1));
    k = size_t(c_random() % n);
    int16_t const v = random_value(tweak_parameters[k]);
    if (v != pop[q].values[k]) add_variant(pop, owned, q, k, v);
}

}  // namespace

bool add_candidate(population& pop, duplicate_set& owned, candidate c) {
    if (!owned.insert(c.values).second) return false;
    pop.push_back(std::move(c));
    return true;
}

void apply_candidate(candidate const& c) {
    for (size_t i = 0; i < c.values.size(); ++i) *tweak_parameters[i].value = c.values[i];
    update_derived_values();
}

void score_candidate(candidate& c, std::vector<training_record>& records) {
    apply_candidate(c);
    double sum = 0;
    int16_t largest = 0;
    for (training_record& r : records) {
        // The material values may have changed, and the pawn structure
        // must be scored with the current parameters, not from a table.
        init_derived_values(r.pos);
        int const e = evaluate_uncached(r.pos, r.side);
        double const diff = std::fabs(double(r.target) - double(e));
        int16_t const whole = diff >= 32767.0 ? int16_t(32767) : int16_t(diff);
        if (whole > largest) largest = whole;
        sum += diff;
    }
    c.mean_error = records.empty() ? std::numeric_limits<double>::infinity() : sum / double(records.size());
    c.largest_error = largest;
}

void add_random_candidates(population& pop, duplicate_set& owned, std::vector<training_record>& records,
                           int n) {
    for (int attempt = 0; attempt < n; ++attempt) {
        candidate c;
        c.values.reserve(tweak_parameters.size());
        for (tweak_parameter const& t : tweak_parameters) c.values.push_back(random_value(t));
        score_candidate(c, records);
        add_candidate(pop, owned, std::move(c));
    }
}

void mutate_population(population& pop, duplicate_set& owned) {
    for (int round = 0; round < mutation_rounds; ++round) {
        size_t const present = pop.size();
        for (size_t q = 0; q < present; ++q) mutate_candidate(pop, owned, q);
    }
}

void cross_over(population& pop, duplicate_set& owned, std::vector<training_record>& records,
                random_source& random) {
    size_t const s = pop.size();
    if (s < 2) return;  // no partner to draw
    for (size_t i = 0; i < s; ++i) {
        size_t j;
        do j = mixed_random_index(s, random);
        while (j == i);
        candidate child;
        child.values = pop[i].values;
        for (size_t k = 0; k < child.values.size(); ++k)
            if (c_random() & 1) child.values[k] = pop[j].values[k];
        if (!owned.insert(child.values).second) continue;
        score_candidate(child, records);
        pop.push_back(std::move(child));
    }
}

void select_survivors(population& pop, duplicate_set& owned, random_source& random) {
    std::sort(pop.begin(), pop.end(),
              [](candidate const& a, candidate const& b) { return a.mean_error < b.mean_error; });
    if (pop.size() <= population_size) return;
    population kept;
    kept.reserve(population_size);
    for (size_t i = 0; i < elite_size; ++i) kept.push_back(std::move(pop[i]));
    // pop[elite_size, end) holds the candidates not yet taken; a taken slot
    // is refilled with the last of them.
    size_t end = pop.size();
    while (kept.size() < population_size) {
        size_t const chosen = elite_size + mixed_random_index(end - elite_size, random);
        kept.push_back(std::move(pop[chosen]));
        pop[chosen] = std::move(pop[end - 1]);
        --end;
    }
    pop = std::move(kept);
    owned.clear();
    for (candidate const& c : pop) owned.insert(c.values);
}
