// Position recording on a thread of its own, off the path that answers the GUI.
#include "book/book_recorder.h"

#include <algorithm>

book_recorder::book_recorder(opening_book& book) : book_(book) { started_ = spawn(); }

book_recorder::~book_recorder() {
    {
        scoped_lock lock(mutex_);
        quitting_ = true;
        work_.signal();
    }
    join();
}

void book_recorder::record(std::vector<move> const& history) {
    // Without its thread (the system refused it) the caller records, and waits.
    if (!started_) {
        book_.record_game_positions(history);
        return;
    }
    scoped_lock lock(mutex_);
    if (!queue_.empty()) {
        std::vector<move> const& last = queue_.back();
        if (last.size() <= history.size() && std::equal(last.begin(), last.end(), history.begin()))
            queue_.pop_back();
    }
    queue_.push_back(history);
    work_.signal();
}

void book_recorder::run() {
    scoped_lock lock(mutex_);
    for (;;) {
        while (queue_.empty() && !quitting_) work_.wait(lock);
        if (queue_.empty()) return;
        std::vector<move> const game = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        book_.record_game_positions(game);
        lock.lock();
    }
}
