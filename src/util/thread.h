// Threads, mutexes, scoped locks and events over POSIX threads.
#pragma once

#include <pthread.h>

#include "util/clock.h"

// The most worker threads a search may have. Each costs a few MiB at
// start-up: more than this is a typo, not a machine.
constexpr int max_worker_threads = 1024;

// A thread of execution whose body is the subclass's run(). The object is
// idle until spawn(), runs until run() returns and is idle again after
// join(). The destructor joins, so a subclass must make run() return (for
// example through a quit state) before the object is destroyed.
class thread {
public:
    thread() = default;
    thread(thread const&) = delete;
    thread& operator=(thread const&) = delete;
    virtual ~thread();

    // The thread's body.
    virtual void run() = 0;

    // Joins a previous thread of this object, then starts a new one that
    // calls run(). False when the system refused the thread (too little
    // memory, too many threads); the object then holds no thread.
    bool spawn();
    // Waits for the running thread to end; does nothing when none was spawned.
    void join();

private:
    pthread_t id_{};
    bool started_ = false;  // id_ names a thread that has not been joined yet
};

// A POSIX mutex with default attributes.
class mutex {
public:
    mutex();
    mutex(mutex const&) = delete;
    mutex& operator=(mutex const&) = delete;
    ~mutex();

    void lock();
    void unlock();
    pthread_mutex_t* native() { return &mutex_; }

private:
    pthread_mutex_t mutex_;
};

// Holds a mutex from construction to destruction; unlock() and lock() let
// the holder release and retake it in between.
class scoped_lock {
public:
    explicit scoped_lock(mutex& m);
    scoped_lock(scoped_lock const&) = delete;
    scoped_lock& operator=(scoped_lock const&) = delete;
    ~scoped_lock();

    void lock();
    void unlock();
    bool owns_lock() const { return locked_; }
    mutex& get_mutex() { return mutex_; }

private:
    mutex& mutex_;
    bool locked_;
};

// A condition variable with a remembered signal: a signal that arrives
// while nobody waits is consumed by the next wait, which returns at once.
// Both sides hold the same mutex for every call. A wait returns after one
// wake-up, which may be spurious, so callers re-check their state.
class event {
public:
    event();
    event(event const&) = delete;
    event& operator=(event const&) = delete;
    ~event();

    // Sets the signal and wakes one waiter.
    void signal();
    // Waits unless signalled; then clears the signal.
    void wait(scoped_lock& lock);
    // Like wait(), but gives up after the duration (zero or negative: at
    // once). Clears the signal in every case; callers read the clock to
    // learn whether the time ran out.
    void wait_for(scoped_lock& lock, duration timeout);

private:
    bool signalled_ = false;
    pthread_cond_t condition_;
};
