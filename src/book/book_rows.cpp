// The row reader of the book lookups: one `book` row becomes one book_entry.
#include "book/book_rows.h"

#include <cstdlib>
#include <cstring>

#include "board/types.h"
#include "movegen/legal_moves.h"

namespace {

enum book_column {
    col_move,
    col_forecast,
    col_searchdepth,
    col_eval_version,
    col_folded_forecast,
    col_folded_depth
};
constexpr int book_columns = 6;

// Base-10 value of a column text: leading blanks and a sign allowed,
// trailing text ignored, non-numeric text 0. Overflow saturates, which
// every range test below rejects.
long read_number(char const* text) { return std::strtol(text, nullptr, 10); }

bool is_forecast(long v) { return v >= -32768 && v <= 32767; }
bool is_depth(long v) { return v >= 1 && v <= max_search_depth; }

void generate_moves(book_row_reader& r) {
    r.legal.assign(max_legal_moves, move_info{});
    check_map map;
    build_check_map(map, r.pos, r.side);
    move_info* cursor = r.legal.data();
    generate_legal_moves(r.pos, r.side, cursor, map);
    r.legal_count = int(cursor - r.legal.data());
}

// First legal move from source to target; null when there is none.
move const* find_move(book_row_reader const& r, int source, int target) {
    for (int i = 0; i < r.legal_count; ++i) {
        move const& m = r.legal[i].mv;
        if (m.source == source && m.target == target) return &m;
    }
    return nullptr;
}

}  // namespace

int read_book_row(void* context, int columns, char** values, char** /*names*/) {
    constexpr int abort_statement = 1;
    book_row_reader& r = *static_cast<book_row_reader*>(context);
    if (r.legal_count < 0) generate_moves(r);
    if (++r.rows > r.legal_count) return abort_statement;
    if (columns < book_columns) return abort_statement;

    char const* code = values[col_move];
    if (code == nullptr || std::strlen(code) < 2) return abort_statement;
    move const* m = find_move(r, decode_square(code[0]), decode_square(code[1]));
    if (m == nullptr) return abort_statement;

    if (!values[col_forecast] || !values[col_searchdepth] || !values[col_eval_version])
        return abort_statement;
    long forecast = read_number(values[col_forecast]);
    long searchdepth = read_number(values[col_searchdepth]);
    long eval_version = read_number(values[col_eval_version]);
    if (!is_forecast(forecast) || !is_depth(searchdepth) || eval_version < 0) return abort_statement;

    long folded_forecast = forecast;
    long folded_depth = searchdepth;
    bool folded_null = values[col_folded_forecast] == nullptr;
    if (folded_null != (values[col_folded_depth] == nullptr)) return abort_statement;
    if (!folded_null) {
        folded_forecast = read_number(values[col_folded_forecast]);
        folded_depth = read_number(values[col_folded_depth]);
        if (!is_forecast(folded_forecast) || !is_depth(folded_depth)) return abort_statement;
    }

    book_entry e;
    e.mv = *m;
    e.forecast = int16_t(forecast);
    e.searchdepth = int16_t(searchdepth);
    // Only range-tested; large versions are kept at the field's maximum.
    e.eval_version = int16_t(eval_version > 32767 ? 32767 : eval_version);
    e.folded_forecast = int16_t(folded_forecast);
    e.folded_depth = int16_t(folded_depth);
    r.entries.push_back(e);
    return 0;
}
