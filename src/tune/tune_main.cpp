// zanthor_tune: makes the tuner's data set from PGN games and fits the evaluation to it.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "shell/startup.h"
#include "tune/dataset.h"
#include "tune/texel.h"

namespace {

int usage() {
    std::cerr << "usage:\n"
                 "  zanthor_tune extract [--skip PLIES] OUT.txt GAMES.pgn\n"
                 "      quiet positions of the games, labelled with their results (default skip 8)\n"
                 "  zanthor_tune loss [--k K] [--threads N] DATA.txt...\n"
                 "      scaling constant and loss of the current defaults\n"
                 "  zanthor_tune tune [--k K] [--threads N] [--rounds N] [--iterations N] [--rate X]\n"
                 "                    [--freeze NAME-PREFIX]... [--output FILE] DATA.txt...\n"
                 "      fits every parameter (but those frozen); writes the defaults' source (default "
                 "src/eval/default_values.cpp)\n"
                 "  zanthor_tune write-defaults FILE\n"
                 "      writes the defaults' source with the current values\n";
    return 2;
}

bool read_all(std::vector<std::string> const& files, std::vector<texel_sample>& training,
              std::vector<texel_sample>& held_out) {
    std::vector<texel_sample> all;
    for (std::string const& f : files) {
        std::ifstream in(f);
        std::string error;
        if (!in || !read_samples(in, all, error)) {
            std::cerr << f << ": " << (in ? error : "cannot be read") << "\n";
            return false;
        }
        std::cerr << f << ": " << all.size() << " positions so far" << std::endl;
    }
    // Every tenth position is held out (positions of one game are spread over both sets).
    for (size_t i = 0; i < all.size(); ++i) (i % 10 == 9 ? held_out : training).push_back(all[i]);
    std::cerr << training.size() << " training and " << held_out.size() << " held-out positions" << std::endl;
    return !training.empty();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    init_global_tables();
    std::string const command = argv[1];
    tuning_options options;
    options.progress = &std::cerr;
    int skip = 8;
    std::string output = "src/eval/default_values.cpp";
    std::vector<std::string> files, frozen;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        bool has_value = i + 1 < argc;
        if (a == "--skip" && has_value)
            skip = std::atoi(argv[++i]);
        else if (a == "--k" && has_value)
            options.k = std::atof(argv[++i]);
        else if (a == "--threads" && has_value)
            options.threads = std::max(1, std::atoi(argv[++i]));
        else if (a == "--rounds" && has_value)
            options.rounds = std::max(1, std::atoi(argv[++i]));
        else if (a == "--iterations" && has_value)
            options.iterations = std::max(1, std::atoi(argv[++i]));
        else if (a == "--rate" && has_value)
            options.rate = std::atof(argv[++i]);
        else if (a == "--output" && has_value)
            output = argv[++i];
        else if (a == "--freeze" && has_value)
            frozen.push_back(argv[++i]);
        else if (a.rfind("--", 0) == 0)
            return usage();
        else
            files.push_back(a);
    }

    if (command == "extract") {
        if (files.size() != 2) return usage();
        std::ifstream pgn(files[1]);
        if (!pgn) {
            std::cerr << files[1] << ": cannot be read\n";
            return 1;
        }
        // Written under a temporary name and renamed when complete, so that an
        // interrupted run never leaves a partial file under the final name.
        std::string const part = files[0] + ".part";
        std::ofstream out(part);
        extraction_counts counts;
        std::string error;
        if (!extract_quiet_positions(pgn, skip, out, counts, error)) {
            std::cerr << files[1] << ": " << error << "\n";
            return 1;
        }
        out.close();
        if (!out || std::rename(part.c_str(), files[0].c_str()) != 0) {
            std::cerr << files[0] << ": cannot be written\n";
            return 1;
        }
        std::cerr << files[1] << ": " << counts.games << " games (" << counts.skipped << " skipped), "
                  << counts.kept << " of " << counts.positions << " positions kept" << std::endl;
        return 0;
    }
    if (command == "write-defaults") {
        if (files.size() != 1) return usage();
        std::ofstream out(files[0]);
        write_default_values_source(out, default_value_parameters(),
                                    "Default values of the tunable evaluation parameters (zanthor_tune).");
        return out ? 0 : 1;
    }
    if (command == "loss" || command == "tune") {
        std::vector<texel_sample> training, held_out;
        if (files.empty() || !read_all(files, training, held_out)) return 1;
        if (command == "loss") {
            options.rounds = 0;
            tune(training, held_out, tuning_parameters(), options);
            return 0;
        }
        std::vector<tweak_parameter> params;
        for (tweak_parameter const& t : tuning_parameters()) {
            bool keep = true;
            for (std::string const& prefix : frozen) keep = keep && t.name.rfind(prefix, 0) != 0;
            if (keep) params.push_back(t);
        }
        std::cerr << params.size() << " values to fit" << std::endl;
        tuning_report r = tune(training, held_out, params, options);
        std::ofstream out(output);
        write_default_values_source(
            out, default_value_parameters(),
            // One comment line within the formatter's column limit.
            "Default values of the evaluation parameters, fitted by zanthor_tune to self-play (see README).");
        std::cerr << "k " << r.k << "; training loss " << r.train_before << " -> " << r.train_after
                  << "; held-out loss " << r.held_out_before << " -> " << r.held_out_after << "; written to "
                  << output << std::endl;
        return out ? 0 : 1;
    }
    return usage();
}
