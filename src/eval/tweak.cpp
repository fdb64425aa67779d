// The tuning mode: an endless evolutionary search for parameters that match reference evaluations.
#include "eval/tweak.h"

#include <cstdlib>
#include <ctime>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>

#include "eval/diagnostics.h"
#include "eval/eval_values.h"
#include "eval/tweak_data.h"
#include "eval/tweak_population.h"
#include "util/logger.h"
#include "util/random.h"

namespace {

constexpr int initial_random_candidates = 50;
constexpr int random_candidates_per_generation = 10;

// Writes the parameter listing of c, one "name = value;" line per record.
void print_parameters(candidate const& c) {
    std::ostringstream listing;
    for (size_t i = 0; i < tweak_parameters.size(); ++i)
        listing << '\t' << std::left << std::setw(30) << tweak_parameters[i].name << " = " << std::right
                << std::setw(5) << c.values[i] << ";\n";
    std::cerr << listing.str() << std::flush;
}

// One generation: mutation, crossover and selection.
void run_generation(population& pop, duplicate_set& owned, std::vector<training_record>& records,
                    random_source& random) {
    size_t const first_mutant = pop.size();
    mutate_population(pop, owned);
    for (size_t i = first_mutant; i < pop.size(); ++i) score_candidate(pop[i], records);
    add_random_candidates(pop, owned, records, random_candidates_per_generation);
    cross_over(pop, owned, records, random);
    select_survivors(pop, owned, random);
}

}  // namespace

void run_tweak(uint64_t seed) {
    random_source random(seed);
    std::vector<training_record> records;
    std::string error;
    if (!load_training_data(test_positions_file, reference_data_file, records, error)) {
        logger::write_line(std::cerr, error);
        std::exit(1);
    }
    std::cout << ("Loaded " + std::to_string(records.size()) + " test positions.\n") << std::flush;
    register_tweak_parameters();

    population pop;
    duplicate_set owned;
    double best_error = 999999.0;
    add_random_candidates(pop, owned, records, initial_random_candidates);
    for (;;) {
        std::cout << '.' << std::flush;
        std::srand(unsigned(std::time(nullptr)));
        run_generation(pop, owned, records, random);
        if (pop.empty() || !(pop.front().mean_error < best_error)) continue;

        candidate best = std::move(pop.front());
        std::cout << '\n' << std::flush;
        print_parameters(best);
        std::ostringstream line;
        line << "New best: " << best.mean_error << ' ' << best.largest_error << '\n';
        std::cout << line.str() << std::flush;
        score_candidate(best, records);
        best_error = best.mean_error;
        pop.clear();
        owned.clear();
        add_candidate(pop, owned, std::move(best));
    }
}
