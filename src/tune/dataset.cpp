// Quiet-position filter, PGN extraction and the sample file format.
#include "tune/dataset.h"

#include <sstream>

#include "board/fen.h"
#include "book/pgn_reader.h"
#include "eval/evaluate.h"
#include "movegen/legal_moves.h"
#include "movegen/see.h"

position_verdict classify_position(position const& p, color side) {
    if (is_insufficient_material(p)) return position_verdict::insufficient_material;
    check_map map;
    build_check_map(map, p, side);
    if (map.in_check()) return position_verdict::in_check;
    legal_move_list const moves(p, side);
    if (moves.size() == 0) return position_verdict::no_legal_move;
    for (move_info const& m : moves) {
        if (promotion_piece(m.mv) != none) return position_verdict::promotion;
        if (is_capture(m.mv) && static_exchange_evaluation(p, side, m.mv) > 0)
            return position_verdict::winning_capture;
    }
    return position_verdict::quiet;
}

namespace {

// The value of a PGN tag line ([Name "value"]) when it is the named tag.
bool tag_value(std::string const& line, std::string const& name, std::string& value) {
    std::string const head = "[" + name + " \"";
    if (line.compare(0, head.size(), head) != 0) return false;
    size_t end = line.find('"', head.size());
    value = line.substr(head.size(), end == std::string::npos ? std::string::npos : end - head.size());
    return true;
}

// Writes the quiet positions of one game's text.
bool extract_game(std::string const& text, std::string const& result, int skip_plies, std::ostream& out,
                  extraction_counts& counts, std::string& error) {
    char const* label = result == "1-0" ? "1" : result == "0-1" ? "0" : "0.5";
    std::istringstream in(text);
    std::vector<pgn_game> games;
    if (!read_pgn(in, games, error)) return false;
    if (games.empty()) return true;
    position p;
    init_board(p);
    color side = white;
    int ply = 0;
    for (move const& m : games.front().moves) {
        if (ply++ >= skip_plies) {
            ++counts.positions;
            if (classify_position(p, side) == position_verdict::quiet) {
                ++counts.kept;
                out << position_to_fen(p, side) << ' ' << label << '\n';
            }
        }
        apply_move(p, m, side);
        side = opponent(side);
    }
    return true;
}

}  // namespace

bool extract_quiet_positions(std::istream& pgn, int skip_plies, std::ostream& out, extraction_counts& counts,
                             std::string& error) {
    std::string line, text, result, termination;
    auto finish = [&]() {
        bool ok = true;
        if (!text.empty()) {
            bool decided = result == "1-0" || result == "0-1" || result == "1/2-1/2";
            bool over_the_board =
                termination.empty() || termination == "normal" || termination == "adjudication";
            if (decided && over_the_board) {
                ++counts.games;
                ok = extract_game(text, result, skip_plies, out, counts, error);
            } else {
                ++counts.skipped;
            }
        }
        text.clear();
        result.clear();
        termination.clear();
        return ok;
    };
    while (std::getline(pgn, line)) {
        if (line.rfind("[Event ", 0) == 0 && !finish()) return false;
        std::string value;
        if (tag_value(line, "Result", value)) result = value;
        if (tag_value(line, "Termination", value)) termination = value;
        text += line;
        text += '\n';
    }
    return finish();
}

bool read_samples(std::istream& in, std::vector<texel_sample>& samples, std::string& error) {
    std::string line;
    for (uint64_t number = 1; std::getline(in, line); ++number) {
        if (line.empty()) continue;
        size_t blank = line.rfind(' ');
        texel_sample s;
        std::string const label = blank == std::string::npos ? "" : line.substr(blank + 1);
        bool ok = label == "1" || label == "0" || label == "0.5";
        if (ok) ok = parse_fen(line.substr(0, blank), s.p, s.side);
        if (!ok) {
            error = "line " + std::to_string(number) + " is not a FEN and a result: " + line;
            return false;
        }
        s.result = label == "1" ? 1.0f : label == "0" ? 0.0f : 0.5f;
        samples.push_back(s);
    }
    return true;
}
