// Position recording on a thread of its own, off the path that answers the GUI.
#pragma once

#include <deque>
#include <vector>

#include "board/move.h"
#include "book/opening_book.h"
#include "util/thread.h"

// Records games into a book from a background thread. A recording may wait
// seconds for a lock another process holds on the book file; the command
// loop only queues the game and goes on. Games queued while one is being
// written wait in order; a game that only extends the one queued last
// replaces it, as its recording covers the shorter one. The destructor
// records whatever is still queued, then ends the thread.
class book_recorder final : public thread {
public:
    explicit book_recorder(opening_book& book);
    ~book_recorder() override;

    // Queues the positions of a game (its moves from the starting position).
    void record(std::vector<move> const& history);

    void run() override;

private:
    opening_book& book_;
    mutex mutex_;  // guards everything below
    event work_;   // new game queued, or quitting
    std::deque<std::vector<move>> queue_;
    bool quitting_ = false;
    bool started_ = false;  // the thread runs; set by the constructor, read by the caller only
};
