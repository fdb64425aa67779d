// The book check: every position with rows replayed, its key compared and looked up.
#include "book/book_check.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>

#include "board/zobrist.h"
#include "book/opening_book.h"
#include "movegen/legal_moves.h"

namespace {

constexpr std::size_t problems_kept = 20;

// A position of the file: its id, move key and stored hash.
struct stored_position {
    std::string key;
    int64_t hash = 0;
};

int collect_position(void* context, int columns, char** values, char**) {
    auto& positions = *static_cast<std::vector<stored_position>*>(context);
    if (columns != 2 || values[0] == nullptr || values[1] == nullptr) return 1;
    positions.push_back({values[0], std::strtoll(values[1], nullptr, 10)});
    return 0;
}

// Replays a move key from the starting position; each two characters name
// the first legal move with that source and target, as the row reader reads
// them. False when a pair names no legal move.
bool replay(std::string const& key, position& p, color& side) {
    init_board(p);
    side = white;
    if (key.size() % 2 != 0) return false;
    for (std::size_t i = 0; i < key.size(); i += 2) {
        int const source = decode_square(key[i]);
        int const target = decode_square(key[i + 1]);
        legal_move_list const legal(p, side);
        auto const it = std::find_if(legal.begin(), legal.end(), [&](move_info const& m) {
            return m.mv.source == source && m.mv.target == target;
        });
        if (it == legal.end()) return false;
        apply_move(p, it->mv, side);
        side = opponent(side);
    }
    return true;
}

}  // namespace

bool check_book(std::string const& path, book_check_result& result, std::string& error) {
    result = book_check_result{};
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        error = "cannot open " + path;
        sqlite3_close(db);
        return false;
    }
    std::vector<stored_position> positions;
    char* message = nullptr;
    int const code =
        sqlite3_exec(db,
                     "SELECT pos, hash FROM position WHERE id IN (SELECT DISTINCT position FROM book) "
                     "ORDER BY id",
                     collect_position, &positions, &message);
    if (code != SQLITE_OK)
        error = path + " is not an opening book: " + (message ? message : sqlite3_errstr(code));
    sqlite3_free(message);
    sqlite3_close(db);
    if (code != SQLITE_OK) return false;

    opening_book book;
    book.open(path);
    auto note = [&](std::string const& line) {
        if (result.problems.size() < problems_kept) result.problems.push_back(line);
    };
    for (stored_position const& stored : positions) {
        ++result.positions;
        position p;
        color side;
        if (!replay(stored.key, p, side)) {
            ++result.bad_keys;
            note("'" + stored.key + "': not a legal line from the start");
            continue;
        }
        result.deepest_ply = std::max(result.deepest_ply, int(stored.key.size() / 2));
        uint64_t const hash = get_zobrist_hash(p);
        if (stored.hash != int64_t(side == black ? ~hash : hash)) {
            ++result.wrong_keys;
            note("'" + stored.key + "': stored hash is not the position's key");
            continue;
        }
        std::vector<book_entry> const entries = book.lookup_by_hash(p, side);
        if (!entries.empty() && int(entries.size()) == legal_move_list(p, side).size())
            ++result.complete;
        else
            note("'" + stored.key + "': the lookup does not accept its rows");
    }
    return true;
}
