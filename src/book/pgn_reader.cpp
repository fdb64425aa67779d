// PGN reading: a small tokenizer over the whole text and one game at a time.
#include "book/pgn_reader.h"

#include <cctype>
#include <iterator>

#include "board/notation.h"
#include "board/position.h"
#include "movegen/move_parser.h"

namespace {

bool is_result(std::string const& word) {
    return word == "1-0" || word == "0-1" || word == "1/2-1/2" || word == "*";
}

// A move word without its move number ("12.e4", "12...e5") and its trailing
// check and annotation marks ("Nf3+!?"); empty when nothing is left.
std::string strip_move_word(std::string word) {
    std::size_t start = 0;
    while (start < word.size() && std::isdigit(static_cast<unsigned char>(word[start]))) ++start;
    if (start < word.size() && word[start] == '.') {
        while (start < word.size() && word[start] == '.') ++start;
    } else {
        start = 0;  // no move number: castling written with zeros keeps its digits
    }
    word = word.substr(start);
    while (!word.empty() &&
           (word.back() == '+' || word.back() == '#' || word.back() == '!' || word.back() == '?'))
        word.pop_back();
    return word;
}

// The game being read: its position and its moves so far.
struct game_state {
    position pos;
    color side = white;
    pgn_game game;
    bool set_up = false;  // the game starts from a FEN of its own
    bool has_content = false;

    game_state() { init_board(pos); }
};

class pgn_parser {
public:
    pgn_parser(std::string text, std::vector<pgn_game>& games) : text_(std::move(text)), games_(games) {}

    bool run(std::string& error) {
        while (at_ < text_.size()) {
            char const c = text_[at_];
            if (std::isspace(static_cast<unsigned char>(c))) {
                ++at_;
            } else if (c == '[') {
                if (!read_tag(error)) return false;
            } else if (c == '{') {
                if (!skip_until('}', "comment", error)) return false;
            } else if (c == ';' || (c == '%' && at_line_start())) {
                skip_line();
            } else if (c == '(') {
                if (!skip_variation(error)) return false;
            } else if (c == ')' || c == '}' || c == ']') {
                return fail(std::string("unexpected '") + c + "'", error);
            } else if (c == '$') {
                ++at_;
                while (at_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at_]))) ++at_;
            } else if (!read_word(error)) {
                return false;
            }
        }
        finish_game();
        return true;
    }

private:
    bool at_line_start() const { return at_ == 0 || text_[at_ - 1] == '\n'; }

    bool fail(std::string const& what, std::string& error) const {
        error = "game " + std::to_string(games_.size() + skipped_ + 1) + ": " + what;
        return false;
    }

    void skip_line() {
        while (at_ < text_.size() && text_[at_] != '\n') ++at_;
    }

    bool skip_until(char close, char const* what, std::string& error) {
        std::size_t const end = text_.find(close, at_ + 1);
        if (end == std::string::npos) return fail(std::string("unclosed ") + what, error);
        at_ = end + 1;
        return true;
    }

    // Skips a variation with its nested variations and comments.
    bool skip_variation(std::string& error) {
        int level = 0;
        while (at_ < text_.size()) {
            char const c = text_[at_];
            if (c == '{') {
                if (!skip_until('}', "comment", error)) return false;
                continue;
            }
            if (c == '(') ++level;
            if (c == ')' && --level == 0) {
                ++at_;
                return true;
            }
            ++at_;
        }
        return fail("unclosed variation", error);
    }

    // A tag pair; tags after movetext begin the next game. The value is a
    // quoted string that may hold brackets and backslash escapes.
    bool read_tag(std::string& error) {
        std::size_t end = at_ + 1;
        bool quoted = false;
        for (; end < text_.size() && text_[end] != '\n'; ++end) {
            char const c = text_[end];
            if (quoted && c == '\\') {
                ++end;
            } else if (c == '"') {
                quoted = !quoted;
            } else if (c == ']' && !quoted) {
                break;
            }
        }
        if (end >= text_.size() || text_[end] != ']') return fail("unclosed tag", error);
        if (!current_.game.moves.empty()) finish_game();
        std::string const tag = text_.substr(at_ + 1, end - at_ - 1);
        if (tag.compare(0, 4, "FEN ") == 0) current_.set_up = true;
        current_.has_content = true;
        at_ = end + 1;
        return true;
    }

    bool read_word(std::string& error) {
        std::size_t end = at_;
        while (end < text_.size() && !std::isspace(static_cast<unsigned char>(text_[end])) &&
               std::string("{}()[];$").find(text_[end]) == std::string::npos)
            ++end;
        // Every delimiter is handled by the caller; an empty word here would
        // leave the reader where it is for ever.
        if (end == at_) return fail(std::string("unexpected '") + text_[at_] + "'", error);
        std::string const word = text_.substr(at_, end - at_);
        at_ = end;
        if (is_result(word)) {
            finish_game();
            return true;
        }
        std::string const text = strip_move_word(word);
        if (text.empty()) return true;  // a bare move number
        current_.has_content = true;
        if (current_.set_up) return true;  // its moves are not read against the start position
        move m;
        if (!parse_move(current_.pos, current_.side, text, m, false))
            return fail("move " + std::to_string(current_.game.moves.size() / 2 + 1) + ": '" + word +
                            "' is not a legal move",
                        error);
        apply_move(current_.pos, m, current_.side);
        current_.side = opponent(current_.side);
        current_.game.moves.push_back(m);
        return true;
    }

    void finish_game() {
        if (current_.has_content) {
            if (current_.set_up)
                ++skipped_;
            else
                games_.push_back(std::move(current_.game));
        }
        current_ = game_state{};
    }

    std::string text_;
    std::size_t at_ = 0;
    std::vector<pgn_game>& games_;
    game_state current_;
    std::size_t skipped_ = 0;
};

}  // namespace

bool read_pgn(std::istream& in, std::vector<pgn_game>& games, std::string& error) {
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = "cannot read the PGN text";
        return false;
    }
    return pgn_parser(std::move(text), games).run(error);
}
