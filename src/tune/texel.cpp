// The gradient tuner: exact losses, the linearised evaluation and Adam descent on it.
#include "tune/texel.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <thread>

#include "board/bitboard.h"
#include "eval/evaluate.h"
#include "eval/pst.h"

namespace {

constexpr double ln10_over_400 = 2.302585092994046 / 400.0;

// Runs work(begin, end) over [0, n) split into `threads` contiguous parts.
void parallel_for(size_t n, int threads, std::function<void(size_t, size_t)> const& work) {
    threads = std::max(1, std::min<int>(threads, int(n / 256) + 1));
    if (threads == 1) {
        work(0, n);
        return;
    }
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        size_t begin = n * size_t(t) / size_t(threads), end = n * size_t(t + 1) / size_t(threads);
        pool.emplace_back([&work, begin, end] { work(begin, end); });
    }
    for (std::thread& th : pool) th.join();
}

std::vector<int> exact_evals(std::vector<texel_sample>& samples, int threads) {
    std::vector<int> evals(samples.size());
    parallel_for(samples.size(), threads, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) evals[i] = tuning_eval(samples[i]);
    });
    return evals;
}

// The piece-square template entry a record points at: template index * 2 +
// half (t * 64 + i * 2 + 0 for .mg(), + 1 for .eg()), or -1.
int template_entry(tweak_parameter const& t) {
    auto const* first = reinterpret_cast<int16_t const*>(&eval_values.pst_template[0][0]);
    auto const* last = first + 7 * 32 * 2;
    if (t.value < first || t.value >= last) return -1;
    return int(t.value - first);
}

// Middle- and end-game weights of the blend at the position's phase, as
// blend applies them (without its truncation).
void blend_weights(position const& p, double& mg, double& eg) {
    int const m = phase_material(p);
    eval_parameters const& v = eval_values;
    if (m >= v.phase_transition_begin) {
        mg = 1, eg = 0;
    } else if (m <= v.phase_transition_end) {
        mg = 0, eg = 1;
    } else {
        int c = ((v.phase_transition_begin - m) * 256) / v.phase_transition_duration;
        mg = (256 - c) / 256.0, eg = c / 256.0;
    }
}

// The piece-square slopes, which are exact: a template entry adds its value
// once per white piece on its squares and takes it once per black piece on
// the mirrored ones, blended by the phase.
void template_slopes(std::vector<texel_sample>& samples, std::vector<tweak_parameter> const& params,
                     linear_model& m) {
    std::vector<int> column_of(7 * 32 * 2, -1);
    for (size_t j = 0; j < params.size(); ++j)
        if (int e = template_entry(params[j]); e >= 0) column_of[size_t(e)] = int(j);
    for (size_t i = 0; i < samples.size(); ++i) {
        position& p = samples[i].p;
        init_derived_values(p);
        if (is_insufficient_material(p)) continue;
        int count[7][32] = {};
        for (int c = white; c <= black; ++c)
            for (int t = pawn; t <= king; ++t)
                for (bitboard b = p.bitboards[c][t]; b; b &= b - 1) {
                    int sq = bitscan(b);
                    if (c == black) sq = 63 - sq;
                    count[t][pst_template_index(sq)] += c == white ? 1 : -1;
                }
        double weight[2];
        blend_weights(p, weight[0], weight[1]);
        for (int t = pawn; t <= king; ++t)
            for (int k = 0; k < 32; ++k)
                for (int half = 0; half < 2; ++half) {
                    int j = column_of[size_t((t * 32 + k) * 2 + half)];
                    if (j >= 0 && count[t][k] && weight[half] > 0)
                        m.columns[size_t(j)].push_back({uint32_t(i), float(count[t][k] * weight[half])});
                }
    }
}

void set_parameter(tweak_parameter const& t, int value) {
    *t.value = int16_t(std::clamp(value, int(t.min), int(t.max)));
}

}  // namespace

std::vector<tweak_parameter> default_value_parameters() {
    register_tweak_parameters();
    std::vector<tweak_parameter> all = tweak_parameters;
    std::vector<tweak_parameter> const templates = pst_template_parameters();
    all.insert(all.end(), templates.begin(), templates.end());
    return all;
}

std::vector<tweak_parameter> tuning_parameters() {
    std::vector<tweak_parameter> all;
    // Values that only restate others are left alone: the imbalance adds the
    // same to every piece but pawns (so it trades against their material),
    // and the flat passed-pawn bonus adds the same to every rank of the
    // passed-pawn table. Left free they drift, and the material values,
    // which the search also reads (exchange evaluation, pruning), drift with them.
    for (tweak_parameter const& t : default_value_parameters())
        if (t.name.rfind("material_imbalance.", 0) != 0 && t.name.rfind("passed_pawn.", 0) != 0)
            all.push_back(t);
    return all;
}

int tuning_eval(texel_sample& s) {
    init_derived_values(s.p);
    int e = evaluate_uncached(s.p, s.side);
    return s.side == white ? e : -e;
}

double expected_score(double eval, double k) { return 1.0 / (1.0 + std::exp(-k * ln10_over_400 * eval)); }

double texel_loss(std::vector<texel_sample> const& samples, std::vector<int> const& evals, double k) {
    if (samples.empty()) return 0;
    double sum = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        double d = samples[i].result - expected_score(evals[i], k);
        sum += d * d;
    }
    return sum / double(samples.size());
}

double texel_loss(std::vector<texel_sample>& samples, double k, int threads) {
    return texel_loss(samples, exact_evals(samples, threads), k);
}

double fit_scaling_constant(std::vector<texel_sample> const& samples, std::vector<int> const& evals) {
    auto loss = [&](double k) { return texel_loss(samples, evals, k); };
    double lo = 0.1, hi = 5.0;
    double const g = (std::sqrt(5.0) - 1) / 2;
    double a = hi - g * (hi - lo), b = lo + g * (hi - lo);
    double fa = loss(a), fb = loss(b);
    for (int i = 0; i < 60; ++i) {
        if (fa < fb) {
            hi = b;
            b = a;
            fb = fa;
            a = hi - g * (hi - lo);
            fa = loss(a);
        } else {
            lo = a;
            a = b;
            fa = fb;
            b = lo + g * (hi - lo);
            fb = loss(b);
        }
    }
    return (lo + hi) / 2;
}

int difference_step(tweak_parameter const& t) {
    // Evaluations are whole centipawns after blending, so a step of one moves
    // many of them by nothing or by one: wider steps average that out.
    if (t.name.find("exponent") != std::string::npos) return 10;  // hundredths
    return std::clamp((t.max - t.min) / 25, 2, 8);
}

linear_model linearise(std::vector<texel_sample>& samples, std::vector<tweak_parameter> const& params,
                       int threads) {
    linear_model m;
    update_derived_values();
    std::vector<int> const base = exact_evals(samples, threads);
    m.base.assign(base.begin(), base.end());
    m.origin.resize(params.size());
    m.columns.resize(params.size());
    std::vector<int> plus, minus;
    for (size_t j = 0; j < params.size(); ++j) m.origin[j] = *params[j].value;
    template_slopes(samples, params, m);
    for (size_t j = 0; j < params.size(); ++j) {
        tweak_parameter const& t = params[j];
        if (template_entry(t) >= 0) continue;
        int const value = *t.value;
        int const step = difference_step(t);
        int const hi = std::min(int(t.max), value + step), lo = std::max(int(t.min), value - step);
        if (hi == lo) continue;
        auto evaluate_all_at = [&](int v, std::vector<int>& out) {
            *t.value = int16_t(v);
            update_derived_values();
            out = exact_evals(samples, threads);
        };
        evaluate_all_at(hi, plus);
        evaluate_all_at(lo, minus);
        *t.value = int16_t(value);
        double const width = hi - lo;
        for (size_t i = 0; i < samples.size(); ++i)
            if (plus[i] != minus[i])
                m.columns[j].push_back({uint32_t(i), float((plus[i] - minus[i]) / width)});
    }
    update_derived_values();
    return m;
}

double model_loss(linear_model const& m, std::vector<texel_sample> const& samples,
                  std::vector<double> const& theta, double k, std::vector<double>* grad) {
    size_t const n = samples.size();
    if (n == 0) return 0;
    std::vector<double> e(m.base.begin(), m.base.end());
    for (size_t j = 0; j < m.columns.size(); ++j) {
        double d = theta[j] - m.origin[j];
        if (d == 0) continue;
        for (linear_model::entry const& x : m.columns[j]) e[x.sample] += x.slope * d;
    }
    double sum = 0;
    std::vector<double> weight(grad ? n : 0);
    for (size_t i = 0; i < n; ++i) {
        double s = expected_score(e[i], k);
        double d = s - samples[i].result;
        sum += d * d;
        if (grad) weight[i] = 2 * d * s * (1 - s) * k * ln10_over_400 / double(n);
    }
    if (grad) {
        grad->assign(m.columns.size(), 0.0);
        for (size_t j = 0; j < m.columns.size(); ++j) {
            double g = 0;
            for (linear_model::entry const& x : m.columns[j]) g += weight[x.sample] * x.slope;
            (*grad)[j] = g;
        }
    }
    return sum / double(n);
}

tuning_report tune(std::vector<texel_sample>& training, std::vector<texel_sample>& held_out,
                   std::vector<tweak_parameter> const& params, tuning_options const& options) {
    std::ostream* log = options.progress;
    tuning_report report;
    update_derived_values();
    std::vector<int> evals = exact_evals(training, options.threads);
    double const k = options.k > 0 ? options.k : fit_scaling_constant(training, evals);
    report.k = k;
    report.train_before = texel_loss(training, evals, k);
    report.held_out_before = texel_loss(held_out, k, options.threads);
    if (log)
        *log << std::fixed << std::setprecision(6) << "k " << k << "  training loss " << report.train_before
             << "  held-out loss " << report.held_out_before << std::endl;

    std::vector<int16_t> best(params.size());
    for (size_t j = 0; j < params.size(); ++j) best[j] = *params[j].value;
    double best_held_out = report.held_out_before;
    report.train_after = report.train_before;
    report.held_out_after = report.held_out_before;

    std::vector<double> theta(params.size()), mean(params.size(), 0.0), second(params.size(), 0.0), grad;
    int step = 0;
    for (int round = 1; round <= options.rounds; ++round) {
        linear_model const m = linearise(training, params, options.threads);
        size_t entries = 0;
        for (auto const& c : m.columns) entries += c.size();
        if (log) *log << "round " << round << ": linearised, " << entries << " slopes" << std::endl;
        for (size_t j = 0; j < params.size(); ++j) theta[j] = m.origin[j];
        // Each piece's template half keeps its mean (over the squares the
        // piece can stand on): its level belongs to the material value.
        std::vector<std::vector<size_t>> groups(7 * 2);
        for (size_t j = 0; j < params.size(); ++j)
            if (int e = template_entry(params[j]); e >= 0) {
                int t = e / 64, i = (e % 64) / 2, half = e % 2;
                if (t != pawn || (i >= 4 && i < 28)) groups[size_t(t * 2 + half)].push_back(j);
            }
        for (int it = 1; it <= options.iterations; ++it) {
            double loss = model_loss(m, training, theta, k, &grad);
            ++step;
            double const b1 = 0.9, b2 = 0.999;
            for (size_t j = 0; j < params.size(); ++j) {
                mean[j] = b1 * mean[j] + (1 - b1) * grad[j];
                second[j] = b2 * second[j] + (1 - b2) * grad[j] * grad[j];
                double mh = mean[j] / (1 - std::pow(b1, step)), vh = second[j] / (1 - std::pow(b2, step));
                theta[j] -= options.rate * mh / (std::sqrt(vh) + 1e-12);
                theta[j] = std::clamp(theta[j], double(params[j].min), double(params[j].max));
            }
            for (std::vector<size_t> const& g : groups) {
                double shift = 0;
                for (size_t j : g) shift += theta[j] - m.origin[j];
                for (size_t j : g) theta[j] -= shift / double(g.size());
            }
            if (log && (it % 50 == 0 || it == options.iterations))
                *log << "  round " << round << " step " << it << "  model loss " << loss << std::endl;
        }
        for (size_t j = 0; j < params.size(); ++j) set_parameter(params[j], int(std::lround(theta[j])));
        update_derived_values();
        double train = texel_loss(training, k, options.threads);
        double held = texel_loss(held_out, k, options.threads);
        if (log)
            *log << "round " << round << ": training loss " << train << "  held-out loss " << held
                 << std::endl;
        if (held < best_held_out) {
            best_held_out = held;
            report.train_after = train;
            report.held_out_after = held;
            for (size_t j = 0; j < params.size(); ++j) best[j] = *params[j].value;
        }
    }
    for (size_t j = 0; j < params.size(); ++j) *params[j].value = best[j];
    update_derived_values();
    return report;
}

void write_default_values_source(std::ostream& out, std::vector<tweak_parameter> const& params,
                                 std::string const& header_comment) {
    out << "// " << header_comment << "\n";
    out << "#include \"eval/eval_values.h\"\n\n";
    out << "void assign_default_values(eval_parameters& v) {\n";
    for (tweak_parameter const& t : params) {
        std::string lvalue = t.name;
        for (auto const& [from, to] :
             {std::pair<std::string, std::string>{".mg()", ".mg_value"}, {".eg()", ".eg_value"}}) {
            size_t at = lvalue.find(from);
            if (at != std::string::npos) lvalue.replace(at, from.size(), to);
        }
        out << "    v." << lvalue << " = " << *t.value << ";\n";
    }
    out << "}\n";
}
