// Fitting the evaluation parameters to game results: logistic loss, its scaling
// constant, a linearised model of the evaluation and gradient descent on it.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "board/position.h"
#include "board/types.h"
#include "eval/eval_values.h"

// One labelled position: the game's result from white's view (1, 0.5 or 0).
struct texel_sample {
    position p;
    color side = white;
    float result = 0.5f;
};

// Every value the tuner changes: the registry (but the piece imbalance and the
// flat passed-pawn bonus) followed by the piece-square templates.
std::vector<tweak_parameter> tuning_parameters();
// Every value default_values.cpp assigns: the whole registry and the templates.
std::vector<tweak_parameter> default_value_parameters();

// The evaluation of s from white's view under the current parameters (the
// position's material and piece-square sums are recomputed first, since the
// parameters may have changed since it was set up).
int tuning_eval(texel_sample& s);

// Expected score from white's view of a white-view evaluation: 1 / (1 + 10^(-k e / 400)).
double expected_score(double eval, double k);

// Mean squared difference between results and expected scores, exact
// evaluations, on `threads` threads.
double texel_loss(std::vector<texel_sample>& samples, double k, int threads);
double texel_loss(std::vector<texel_sample> const& samples, std::vector<int> const& evals, double k);

// The k of least loss for the given evaluations (golden-section search on 0.1 .. 5).
double fit_scaling_constant(std::vector<texel_sample> const& samples, std::vector<int> const& evals);

// The evaluation around the current parameters, linearised: eval_i(theta) ~
// base_i + sum_j slope_ij (theta_j - origin_j). Slopes come from central
// differences of the exact evaluation (each parameter moved by step_j both
// ways), kept per parameter as sparse columns.
struct linear_model {
    std::vector<double> origin;
    std::vector<float> base;
    struct entry {
        uint32_t sample;
        float slope;
    };
    std::vector<std::vector<entry>> columns;
};

// The step of the central difference of a parameter, by its range.
int difference_step(tweak_parameter const& t);

linear_model linearise(std::vector<texel_sample>& samples, std::vector<tweak_parameter> const& params,
                       int threads);

// Loss of the model at theta, and its gradient (same size as theta) when grad is given.
double model_loss(linear_model const& m, std::vector<texel_sample> const& samples,
                  std::vector<double> const& theta, double k, std::vector<double>* grad);

struct tuning_options {
    double k = 0;          // 0: fitted first on the training positions
    int rounds = 4;        // linearisations
    int iterations = 300;  // descent steps per linearisation
    double rate = 1.0;     // Adam step size in centipawns
    int threads = 4;
    std::ostream* progress = nullptr;
};

struct tuning_report {
    double k = 0;
    double train_before = 0, train_after = 0;
    double held_out_before = 0, held_out_after = 0;
};

// Fits the parameters to the training samples from their current values,
// reporting the loss of the held-out samples; leaves the parameters with the
// lowest held-out loss seen (the start included) in place.
tuning_report tune(std::vector<texel_sample>& training, std::vector<texel_sample>& held_out,
                   std::vector<tweak_parameter> const& params, tuning_options const& options);

// Writes the source of assign_default_values with the current value of every parameter.
void write_default_values_source(std::ostream& out, std::vector<tweak_parameter> const& params,
                                 std::string const& header_comment);
