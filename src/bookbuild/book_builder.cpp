// The book builder: position selection, the per-move searches and the rows.
#include "bookbuild/book_builder.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
#include <memory>
#include <thread>
#include <unordered_set>

#include "board/zobrist.h"
#include "book/book_schema.h"
#include "book/opening_book.h"
#include "engine/engine.h"
#include "movegen/legal_moves.h"
#include "search/calc_manager.h"
#include "search/search.h"
#include "util/clock.h"
#include "util/random.h"

namespace {

constexpr int mate_in_one = mate_in_moves(1);  // the forecast of a move that mates at once
constexpr int eval_version = 0;
constexpr int leading_moves = 3;  // the book choice never looks past the third entry
// Above every score a search can return: no calculation stops early on a
// mate, so that every forecast comes from a search of the full depth.
constexpr int16_t no_early_mate_break = mate_score;

// The key both the lookup and the position recording use.
int64_t book_key(position const& p, color side) {
    uint64_t const hash = get_zobrist_hash(p);
    return int64_t(side == black ? ~hash : hash);
}

bool in_check(position const& p, color side) {
    check_map map;
    build_check_map(map, p, side);
    return map[64] != 0;
}

// An SQLite connection that closes itself.
struct connection {
    sqlite3* db = nullptr;
    ~connection() {
        if (db != nullptr) sqlite3_close(db);
    }

    bool exec(std::string const& sql, std::string& error) {
        char* message = nullptr;
        int const code = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
        if (code != SQLITE_OK) error = message != nullptr ? message : sqlite3_errstr(code);
        sqlite3_free(message);
        return code == SQLITE_OK;
    }
};

// A prepared statement that finalizes itself.
struct statement {
    sqlite3_stmt* stmt = nullptr;
    statement(sqlite3* db, char const* sql) { sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr); }
    ~statement() { sqlite3_finalize(stmt); }
};

bool file_exists(std::string const& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Opens the output, creating it with the schema when missing; an existing
// file must hold the two tables with the columns the lookups read.
bool open_output(std::string const& path, connection& out, std::string& error) {
    bool const create = !file_exists(path);
    int const flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
    if (sqlite3_open_v2(path.c_str(), &out.db, flags, nullptr) != SQLITE_OK) {
        error = "cannot open " + path + ": " + (out.db != nullptr ? sqlite3_errmsg(out.db) : "out of memory");
        return false;
    }
    sqlite3_busy_timeout(out.db, opening_book::busy_timeout_ms);
    std::string why;
    if (create) {
        if (out.exec(std::string("BEGIN;") + book_schema_sql + "COMMIT;", why)) return true;
        error = "cannot create the book tables in " + path + ": " + why;
        return false;
    }
    if (out.exec("SELECT id, pos, hash FROM position LIMIT 0;"
                 "SELECT position, move, forecast, searchdepth, eval_version, folded_forecast, folded_depth "
                 "FROM book LIMIT 0;",
                 why))
        return true;
    error = path + " is not an opening book: " + why;
    return false;
}

// One legal move of a position and what its search gave.
struct scored_move {
    move mv;
    int forecast = 0;
    int depth = 0;  // 0 until searched
};

// A position waiting in the walk, with the moves that lead to it.
struct walk_node {
    std::vector<move> path;
    position pos;
    color side = white;
};

class silent_callback : public new_best_move_callback {
public:
    void on_new_best_move(position const&, color, int, int, uint64_t, duration const&,
                          pv_node const&) override {}
};

class builder {
public:
    // One calculation manager with one worker per search thread: the moves
    // of a position are searched side by side, each in a calculation of its
    // own, which keeps every thread busy where splitting one search at its
    // root would leave most of them waiting for the first move.
    builder(engine& e, builder_options const& options, move_source const* source, std::ostream& progress)
        : engine_(e), options_(options), source_(source), progress_(progress) {}

    bool run(builder_summary& summary, std::string& error) {
        if (!open_output(options_.output, db_, error)) return false;
        book_.open(options_.output);
        if (!book_.is_open()) {
            error = "cannot open " + options_.output + " for lookups";
            return false;
        }
        timestamp const start = now();
        walk_node first;
        init_board(first.pos);
        select(first);
        while (!queue_.empty()) {
            walk_node node = std::move(queue_.front());
            queue_.pop_front();
            if (!visit(node, error)) return false;
            report_progress();
        }
        summary_.seconds = double(now() - start) / 1e6;
        summary = summary_;
        return true;
    }

private:
    // Puts a position into the walk unless it is known or the walk is full.
    void select(walk_node node) {
        if (summary_.selected >= options_.positions) return;
        if (!keys_.insert(book_key(node.pos, node.side)).second) return;
        ++summary_.selected;
        summary_.deepest_ply = std::max(summary_.deepest_ply, int(node.path.size()));
        queue_.push_back(std::move(node));
    }

    bool visit(walk_node const& node, std::string& error) {
        std::vector<book_entry> entries = book_.lookup_by_hash(node.pos, node.side);
        if (!entries.empty()) {
            ++summary_.skipped;
        } else {
            timestamp const start = now();
            start_afresh();
            if (!write_rows(node, search_moves(node), error)) return false;
            search_time_ += now() - start;
            ++summary_.searched;
            entries = book_.lookup_by_hash(node.pos, node.side);
            if (entries.empty()) {
                error = "the rows written for " + encode_moves(node.path) + " are not accepted by the lookup";
                return false;
            }
        }
        if (int(node.path.size()) < options_.plies) follow(node, entries);
        return true;
    }

    // Lets a position's searches start from nothing that earlier positions
    // left behind: an empty table, new calculation managers (their workers'
    // killer moves and histories), each with a random source of its own at
    // the build's seed, so that its rows depend on the position and the
    // settings alone, also when an earlier, interrupted run searched the
    // positions before it.
    // (With several threads the moves share the table in the order the
    // threads reach them, which no reset makes repeatable.)
    void start_afresh() {
        calcs_.clear();
        engine_.table().clear();
        int const threads = std::max(1, int(engine_.settings().thread_count));
        randoms_.assign(size_t(threads), random_source(options_.seed));
        for (int i = 0; i < threads; ++i) calcs_.push_back(engine_.make_pool(1, randoms_[size_t(i)]));
    }

    // Queues the source's moves with a large enough share, then every move
    // the book choice may play here.
    void follow(walk_node const& node, std::vector<book_entry> const& entries) {
        std::vector<move> next;
        if (source_ != nullptr) {
            std::vector<weighted_move> moves = source_->moves(node.pos, node.side);
            std::stable_sort(moves.begin(), moves.end(), [](weighted_move const& a, weighted_move const& b) {
                return a.weight > b.weight;
            });
            double total = 0;
            for (weighted_move const& w : moves) total += w.weight;
            for (weighted_move const& w : moves)
                if (total > 0 && w.weight / total >= options_.min_share) next.push_back(w.mv);
        }
        // Entries tied with the last candidate too: the sort leaves the order of equal entries open.
        std::size_t const candidates = std::size_t(candidate_count(entries));
        for (std::size_t i = 0; i < entries.size(); ++i) {
            bool const tied = i > 0 &&
                              entries[i].folded_forecast == entries[candidates - 1].folded_forecast &&
                              entries[i].forecast == entries[candidates - 1].forecast;
            if (i < candidates || tied) next.push_back(entries[i].mv);
        }
        for (move const& m : next) {
            walk_node child{node.path, node.pos, opponent(node.side)};
            apply_move(child.pos, m, node.side);
            child.path.push_back(m);
            select(std::move(child));
        }
    }

    // Every legal move with its forecast. With a screening depth all moves
    // are searched that deep first; then the moves at or above the third
    // best forecast are searched to the full depth until those leading moves
    // all carry it.
    std::vector<scored_move> search_moves(walk_node const& node) {
        std::vector<scored_move> moves;
        legal_move_list const legal(node.pos, node.side);
        for (move_info const& m : legal) moves.push_back({m.mv});
        bool const screening = options_.screen_depth > 0 && options_.screen_depth < options_.depth;
        std::vector<scored_move*> all;
        for (scored_move& m : moves) all.push_back(&m);
        search_side_by_side(node, all, screening ? options_.screen_depth : options_.depth);
        if (!screening) return moves;
        for (;;) {
            std::vector<int> forecasts;
            for (scored_move const& m : moves) forecasts.push_back(m.forecast);
            std::sort(forecasts.begin(), forecasts.end(), std::greater<int>());
            int const threshold = forecasts[std::min<std::size_t>(leading_moves, forecasts.size()) - 1];
            std::vector<scored_move*> leading;
            for (scored_move& m : moves)
                if (m.forecast >= threshold && m.depth < options_.depth) leading.push_back(&m);
            if (leading.empty()) return moves;
            search_side_by_side(node, leading, options_.depth);
        }
    }

    // Searches the moves on all search threads, each thread taking the next
    // move not yet taken; returns when all are done.
    void search_side_by_side(walk_node const& node, std::vector<scored_move*> const& moves, int depth) {
        std::atomic<std::size_t> next{0};
        auto work = [&](calc_manager& calc) {
            for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < moves.size();)
                search_move(calc, node, *moves[i], depth);
        };
        std::size_t const helpers = std::min(calcs_.size(), moves.size()) - 1;
        std::vector<std::thread> threads;
        // A thread the system refuses leaves its moves to the others.
        try {
            for (std::size_t i = 1; i <= helpers; ++i) threads.emplace_back(work, std::ref(*calcs_[i]));
        } catch (std::exception const&) {
        }
        work(*calcs_[0]);
        for (std::thread& t : threads) t.join();
    }

    // The forecast of one move: the negated score of the position after it,
    // searched one ply less deep.
    void search_move(calc_manager& calc, walk_node const& node, scored_move& m, int depth) {
        position child = node.pos;
        apply_move(child, m.mv, node.side);
        color const other = opponent(node.side);
        m.depth = depth;
        if (legal_move_list(child, other).size() == 0) {
            m.forecast = in_check(child, other) ? mate_in_one : 0;
            return;
        }
        seen_positions seen;
        position p;
        init_board(p);
        seen.reset(get_zobrist_hash(p));
        color side = white;
        for (move const& step : node.path) {
            apply_move(p, step, side);
            side = opponent(side);
            seen.push(get_zobrist_hash(p));
        }
        seen.push(get_zobrist_hash(child));
        search_limits limits;
        limits.depth = depth - 1;
        move best;
        int score = 0;
        silent_callback quiet;
        calc.calc(child, other, best, score, limits, int32_t(node.path.size() + 1), seen, no_early_mate_break,
                  quiet);
        m.forecast = std::clamp(-score, -32768, 32767);
    }

    // Replaces whatever rows the position has by the new ones, in one transaction.
    bool write_rows(walk_node const& node, std::vector<scored_move> const& moves, std::string& error) {
        std::string why;
        if (!db_.exec("BEGIN IMMEDIATE;", why)) {
            error = "cannot write " + options_.output + ": " + why;
            return false;
        }
        if (!insert_rows(node, moves, why)) {
            std::string ignored;
            db_.exec("ROLLBACK;", ignored);
            error = "cannot write " + options_.output + ": " + why;
            return false;
        }
        if (!db_.exec("COMMIT;", why)) {
            error = "cannot write " + options_.output + ": " + why;
            return false;
        }
        return true;
    }

    bool insert_rows(walk_node const& node, std::vector<scored_move> const& moves, std::string& why) {
        int64_t const key = book_key(node.pos, node.side);
        // The position the lookup finds under this key, else a new one.
        statement find(db_.db, "SELECT id FROM position WHERE hash=? LIMIT 1");
        statement add(db_.db, "INSERT INTO position (pos, hash) VALUES (?, ?)");
        statement clear(db_.db, "DELETE FROM book WHERE position=?");
        statement row(
            db_.db,
            "INSERT INTO book (position, move, forecast, searchdepth, eval_version, folded_forecast, "
            "folded_depth) VALUES (?, ?, ?, ?, ?, NULL, NULL)");
        if (!find.stmt || !add.stmt || !clear.stmt || !row.stmt) {
            why = sqlite3_errmsg(db_.db);
            return false;
        }
        sqlite3_bind_int64(find.stmt, 1, key);
        int64_t id;
        int code = sqlite3_step(find.stmt);
        if (code == SQLITE_ROW) {
            id = sqlite3_column_int64(find.stmt, 0);
        } else if (code == SQLITE_DONE) {
            std::string const text = encode_moves(node.path);
            sqlite3_bind_text(add.stmt, 1, text.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(add.stmt, 2, key);
            if (sqlite3_step(add.stmt) != SQLITE_DONE) {
                why = sqlite3_errmsg(db_.db);
                return false;
            }
            id = sqlite3_last_insert_rowid(db_.db);
        } else {
            why = sqlite3_errmsg(db_.db);
            return false;
        }
        sqlite3_bind_int64(clear.stmt, 1, id);
        if (sqlite3_step(clear.stmt) != SQLITE_DONE) {
            why = sqlite3_errmsg(db_.db);
            return false;
        }
        for (scored_move const& m : moves) {
            std::string const text = encode_move(m.mv);
            sqlite3_reset(row.stmt);
            sqlite3_bind_int64(row.stmt, 1, id);
            sqlite3_bind_text(row.stmt, 2, text.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(row.stmt, 3, m.forecast);
            sqlite3_bind_int(row.stmt, 4, m.depth);
            sqlite3_bind_int(row.stmt, 5, eval_version);
            if (sqlite3_step(row.stmt) != SQLITE_DONE) {
                why = sqlite3_errmsg(db_.db);
                return false;
            }
        }
        return true;
    }

    // positions done/selected, the search rate and the time the rest may take.
    void report_progress() {
        int const done = summary_.searched + summary_.skipped;
        double const per_position =
            summary_.searched > 0 ? double(search_time_) / 1e6 / summary_.searched : 0;
        long const left = long(per_position * (summary_.selected - done) + 0.5);
        char line[160];
        std::snprintf(line, sizeof line,
                      "positions %d/%d (%d searched, %d already complete), %.1f s/position, %ld:%02ld left\n",
                      done, summary_.selected, summary_.searched, summary_.skipped, per_position, left / 60,
                      left % 60);
        progress_ << line << std::flush;
    }

    engine& engine_;
    builder_options const& options_;
    move_source const* source_;
    std::ostream& progress_;
    connection db_;
    opening_book book_;
    std::vector<random_source> randoms_;  // one per calculation manager, never resized while they live
    std::vector<std::unique_ptr<calc_manager>> calcs_;
    std::deque<walk_node> queue_;
    std::unordered_set<int64_t> keys_;
    builder_summary summary_;
    duration search_time_ = 0;
};

uint64_t position_key(position const& p, color side) { return uint64_t(book_key(p, side)); }

}  // namespace

pgn_source::pgn_source(std::vector<pgn_game> const& games, int max_plies) {
    std::vector<std::pair<uint64_t, move>> seen;
    for (pgn_game const& game : games) {
        position p;
        init_board(p);
        color side = white;
        for (std::size_t i = 0; i < game.moves.size() && int(i) < max_plies; ++i) {
            seen.push_back({position_key(p, side), game.moves[i]});
            apply_move(p, game.moves[i], side);
            side = opponent(side);
        }
    }
    std::stable_sort(seen.begin(), seen.end(),
                     [](auto const& a, auto const& b) { return a.first < b.first; });
    for (auto const& entry : seen) {
        // Named copies: lambdas may not capture structured bindings in C++17.
        auto const key = entry.first;
        auto const& m = entry.second;
        if (positions_.empty() || positions_.back().key != key) positions_.push_back({key, {}});
        std::vector<weighted_move>& moves = positions_.back().moves;
        auto it = std::find_if(moves.begin(), moves.end(), [&](weighted_move const& w) { return w.mv == m; });
        if (it == moves.end())
            moves.push_back({m, 1});
        else
            ++it->weight;
    }
}

std::vector<weighted_move> pgn_source::moves(position const& p, color side) const {
    uint64_t const key = position_key(p, side);
    auto it = std::lower_bound(positions_.begin(), positions_.end(), key,
                               [](counted_position const& c, uint64_t k) { return c.key < k; });
    if (it == positions_.end() || it->key != key) return {};
    return it->moves;
}

bool build_book(engine& e, builder_options const& options, move_source const* source, std::ostream& progress,
                builder_summary& summary, std::string& error) {
    e.prepare_table();
    return builder(e, options, source, progress).run(summary, error);
}
