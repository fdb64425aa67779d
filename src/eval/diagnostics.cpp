// Evaluation breakdown table and the evaluation self-checks over the test position file.
#include "eval/diagnostics.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>

#include "board/fen.h"
#include "eval/eval_values.h"
#include "eval/evaluate.h"

namespace {

constexpr char const* rule_line = "===================================================================\n";

// The blended value of s for the phase material m, as a signed 16-bit number.
int blended(score s, int16_t m) { return int16_t(blend(s, m)); }

void write_two_sided(std::ostream& out, char const* name, score w, score b, int16_t m) {
    score d = w - b;
    out << std::setw(19) << name << " | " << std::setw(5) << w.mg() << ' ' << std::setw(5) << w.eg() << " | "
        << std::setw(5) << b.mg() << ' ' << std::setw(5) << b.eg() << " | " << std::setw(5) << d.mg() << ' '
        << std::setw(5) << d.eg() << ' ' << std::setw(5) << blended(d, m) << '\n';
}

void write_one_sided(std::ostream& out, char const* name, score s, int16_t m) {
    out << std::setw(19) << name << " |             |             | " << std::setw(5) << s.mg() << ' '
        << std::setw(5) << s.eg() << ' ' << std::setw(5) << blended(s, m) << '\n';
}

// Writes the two report lines naming a FEN that could not be read.
void report_parse_failure(std::string const& error, std::string const& fen) {
    std::cerr << ("Could not parse fen: " + error + "\nFen: " + fen + "\n") << std::flush;
}

// The evaluation, from pawns when given.
int evaluate_with(position const& p, color side_to_move, pawn_hash_table* pawns) {
    return pawns ? evaluate(p, side_to_move, *pawns) : evaluate_uncached(p, side_to_move);
}

}  // namespace

std::string explain_eval(position const& p, color side_to_move, pawn_hash_table* pawns) {
    eval_info info{};
    evaluate_full(p, side_to_move, info, pawns);
    score total = eval_total(p, info);
    int16_t m = phase_material(p);

    std::ostringstream out;
    out << "                    |    White    |    Black    |       Total\n"
        << "         Term       |   MG   EG   |   MG   EG   |   MG   EG  Scaled\n"
        << rule_line;
    write_two_sided(out, "Material", p.material[white], p.material[black], m);
    write_one_sided(out, "Imbalance", info.imbalance, m);
    write_one_sided(out, "PST", p.base_eval - p.material[white] + p.material[black], m);
    struct term {
        char const* name;
        score const* scores;
    };
    const term terms[] = {
        {"Pawn structure", info.pawn_structure},
        {"Pawn shield", info.pawn_shield},
        {"Unstoppable pawns", info.unstoppable_pawns},
        {"Passed pawns", info.passed_pawn_bonus},
        {"King attack", info.king_attack},
        {"King tropism", info.king_tropism},
        {"Mobility", info.mobility},
        {"Center control", info.center_control},
        {"Absolute pins", info.absolute_pins},
        {"Hanging pieces", info.hanging_pieces},
        {"Threats", info.threats},
        {"Connected rooks", info.connected_rooks},
        {"Rooks on open file", info.rooks_on_open_file},
        {"Other", info.other},
        {"Drawishness", info.drawishness},
    };
    for (term const& t : terms) write_two_sided(out, t.name, t.scores[white], t.scores[black], m);
    out << rule_line;
    write_one_sided(out, "Total", total, m);
    return out.str();
}

std::string flip_fen(std::string const& fen) {
    std::string::size_type blank = fen.find(' ');
    std::string board = fen.substr(0, blank);
    std::string rest = blank == std::string::npos ? std::string() : fen.substr(blank + 1);

    // Rank groups from the last to the first, joined by slashes again.
    std::string reversed;
    std::string::size_type end = board.size();
    while (true) {
        std::string::size_type slash = end == 0 ? std::string::npos : board.rfind('/', end - 1);
        if (slash == std::string::npos) break;
        reversed += board.substr(slash + 1, end - slash - 1) + "/";
        end = slash;
    }
    reversed += board.substr(0, end);

    std::string flipped = reversed + " " + (!rest.empty() && rest[0] == 'b' ? "w" : "b") +
                          (rest.empty() ? std::string() : rest.substr(1));
    // Pieces change colour and castling letters change sides.
    for (char& ch : flipped) {
        if (ch == '\0') continue;
        if (std::strchr("KQRBNP", ch))
            ch = char(std::tolower(static_cast<unsigned char>(ch)));
        else if (std::strchr("kqrbnp", ch))
            ch = char(std::toupper(static_cast<unsigned char>(ch)));
    }
    return flipped;
}

bool check_eval_symmetry(std::string const& file_name, pawn_hash_table* pawns) {
    std::ifstream in(file_name);
    std::string line;
    while (std::getline(in, line)) {
        position a, b;
        color side_a, side_b;
        std::string error;
        if (!parse_fen(line, a, side_a, &error)) {
            report_parse_failure(error, line);
            return false;
        }
        std::string flipped = flip_fen(line);
        if (!parse_fen(flipped, b, side_b, &error)) {
            report_parse_failure(error, flipped);
            return false;
        }
        std::ostringstream report;
        std::string const names = "Fen: " + line + "\nFlipped: " + flipped + "\n";
        if (a.material[white] != b.material[black] || a.material[black] != b.material[white]) {
            report << "Material not symmetric: " << a.material[white] << ' ' << a.material[black] << ' '
                   << b.material[white] << ' ' << b.material[black] << '\n'
                   << names;
        } else if (a.base_eval + b.base_eval != score(0, 0)) {
            report << "Base evaluation not symmetric: " << a.base_eval << ' ' << b.base_eval << '\n' << names;
        } else {
            int x = int16_t(evaluate_with(a, side_a, pawns));
            int y = int16_t(evaluate_with(b, side_b, pawns));
            if (x == y) continue;
            report << "Evaluation not symmetric: " << x << ' ' << y << " \n"
                   << "Fen: " << line << '\n'
                   << explain_eval(a, side_a, pawns) << '\n'
                   << "Flipped: " << flipped << '\n'
                   << explain_eval(b, side_b, pawns) << '\n';
        }
        std::cerr << report.str() << std::flush;
        return false;
    }
    return true;
}

bool check_lazy_eval(std::string const& file_name, pawn_hash_table* pawns) {
    std::ifstream in(file_name);
    std::string line;
    int largest = 0;
    while (std::getline(in, line)) {
        position p;
        color side;
        std::string error;
        if (!parse_fen(line, p, side, &error)) {
            report_parse_failure(error, line);
            return false;
        }
        score base = side == white ? p.base_eval : -p.base_eval;
        int current = blend(base, phase_material(p));
        int full = evaluate_with(p, side, pawns);
        int d = std::abs(int(int16_t(full - current)));
        if (d > 980) {
            std::ostringstream report;
            report << "Bug in lazy evaluation, full evaluation differs too much from basic evaluation:\n"
                   << "Position:   " << line << '\n'
                   << "Current:    " << current << '\n'
                   << "Full:       " << full << '\n'
                   << "Difference: " << d << '\n';
            std::cerr << report.str() << std::flush;
            return false;
        }
        if (d > largest) largest = d;
    }
    std::cout << ("Max positional score difference: " + std::to_string(largest) + "\n") << std::flush;
    return true;
}
