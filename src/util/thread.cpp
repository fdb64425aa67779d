// Threads, mutexes, scoped locks and events over POSIX threads.
#include "util/thread.h"

#include <sys/time.h>

#include <cerrno>

namespace {

// Entry function of every platform thread: runs the object's body.
void* thread_entry(void* object) {
    static_cast<thread*>(object)->run();
    return nullptr;
}

// Absolute CLOCK_REALTIME deadline of the time of day plus timeout,
// saturated so that a huge timeout cannot overflow.
timespec deadline_after(duration timeout) {
    timeval tv;
    gettimeofday(&tv, nullptr);
    int64_t const start = int64_t(tv.tv_sec) * 1000000 + tv.tv_usec;
    int64_t const end = timeout > duration_max - start ? duration_max : start + timeout;
    timespec ts;
    ts.tv_sec = time_t(end / 1000000);
    ts.tv_nsec = long(end % 1000000) * 1000;
    if (ts.tv_nsec < 0) {  // a deadline before the epoch: keep nanoseconds in range
        ts.tv_nsec += 1000000000;
        --ts.tv_sec;
    }
    return ts;
}

}  // namespace

thread::~thread() { join(); }

bool thread::spawn() {
    join();
    started_ = pthread_create(&id_, nullptr, thread_entry, this) == 0;
    return started_;
}

void thread::join() {
    if (!started_) return;
    pthread_join(id_, nullptr);
    started_ = false;
}

mutex::mutex() { pthread_mutex_init(&mutex_, nullptr); }
mutex::~mutex() { pthread_mutex_destroy(&mutex_); }
void mutex::lock() { pthread_mutex_lock(&mutex_); }
void mutex::unlock() { pthread_mutex_unlock(&mutex_); }

scoped_lock::scoped_lock(mutex& m) : mutex_(m), locked_(true) { mutex_.lock(); }

scoped_lock::~scoped_lock() {
    if (locked_) mutex_.unlock();
}

void scoped_lock::lock() {
    mutex_.lock();
    locked_ = true;
}

void scoped_lock::unlock() {
    mutex_.unlock();
    locked_ = false;
}

event::event() { pthread_cond_init(&condition_, nullptr); }
event::~event() { pthread_cond_destroy(&condition_); }

void event::signal() {
    signalled_ = true;
    pthread_cond_signal(&condition_);
}

void event::wait(scoped_lock& lock) {
    if (!signalled_) {
        while (pthread_cond_wait(&condition_, lock.get_mutex().native()) == EINTR) {
        }
    }
    signalled_ = false;
}

void event::wait_for(scoped_lock& lock, duration timeout) {
    if (!signalled_) {
        int result;
        do {
            timespec const deadline = deadline_after(timeout);
            result = pthread_cond_timedwait(&condition_, lock.get_mutex().native(), &deadline);
        } while (result == EINTR);
    }
    signalled_ = false;
}
