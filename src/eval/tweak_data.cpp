// Loading the tuning mode's training records from the position and data files.
#include "eval/tweak_data.h"

#include <fstream>
#include <locale>
#include <sstream>

#include "board/fen.h"

namespace {

// 100 * v truncated toward zero, held to the signed 16-bit range. The
// product of a decimal text such as 0.29 lands just below the whole number
// it stands for (28.999...), so a nudge far below one centipawn restores it
// before the truncation.
int16_t to_centipawns(double v) {
    double const product = 100.0 * v;
    double const cp = product + (product >= 0 ? 1e-7 : -1e-7);
    if (!(cp > -32768.0)) return -32768;  // also catches NaN
    if (cp > 32767.0) return 32767;
    return int16_t(cp);
}

}  // namespace

bool parse_reference_line(std::string const& line, int16_t& target) {
    std::istringstream in(line);
    in.imbue(std::locale::classic());  // a decimal point whatever the user's locale
    int16_t sum = 0;
    int count = 0;
    double v;
    while (in >> v) {
        sum = int16_t(sum + to_centipawns(v));
        ++count;
    }
    if (count == 0) return false;
    target = int16_t(sum / count);
    return true;
}

bool load_training_data(std::string const& positions_file, std::string const& data_file,
                        std::vector<training_record>& records, std::string& error) {
    std::ifstream positions(positions_file);
    std::ifstream data(data_file);
    std::string fen, line;
    for (int number = 1; std::getline(positions, fen); ++number) {
        std::string const where = ": line " + std::to_string(number) + ": ";
        if (!std::getline(data, line)) {
            error = data_file + where + "missing";
            return false;
        }
        training_record r{};
        if (!parse_reference_line(line, r.target)) continue;
        std::string reason;
        if (!parse_fen(fen, r.pos, r.side, &reason)) {
            error = positions_file + where + "Could not parse fen: " + reason;
            return false;
        }
        r.fen = fen;
        records.push_back(r);
    }
    return true;
}
