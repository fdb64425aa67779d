// Transposition table: mapping, sizing, lookup, store and statistics.
#include "search/transposition_table.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <iostream>
#include <iterator>
#include <thread>
#include <vector>

#include "search/search.h"
#include "util/memory_room.h"
#include "util/thread_counters.h"

namespace tt_detail {

struct tt_entry {
    std::atomic<uint64_t> data;
    std::atomic<uint64_t> check;
};

struct alignas(64) tt_bucket {
    tt_entry entries[4];
};

}  // namespace tt_detail

namespace {

using tt_detail::tt_bucket;
using tt_detail::tt_entry;

static_assert(sizeof(tt_entry) == 16, "an entry is two 64-bit words");
static_assert(sizeof(tt_bucket) == tt_detail::bucket_bytes, "a bucket is one cache line");
static_assert(std::atomic<uint64_t>::is_always_lock_free, "zeroed memory must be a valid atomic");

// The five statistics counters of a table (see tt_statistics).
enum tt_counter : int {
    entries_counter,
    hits_counter,
    best_moves_counter,
    misses_counter,
    collisions_counter
};

constexpr uint64_t match_mask = ~uint64_t(0xffff);

void* map_with_mmap(size_t length) {
    return mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
}

tt_map_function map_memory = map_with_mmap;

size_t page_size() {
    long size = sysconf(_SC_PAGESIZE);
    return size > 0 ? size_t(size) : 4096;
}

// Writes one zero into every page of a fresh mapping, spread over several
// threads, so that the kernel's page faults (and, for large pages, its
// zeroing and compaction) happen here, at set-up, instead of stalling the
// first searches: otherwise a short search into a table of several GiB
// spends most of its time in the kernel (4 GiB: about 0.3 s on 8 threads).
void touch_pages(char* begin, size_t bytes, size_t page) {
    auto touch = [begin, page](size_t from, size_t to) {
        for (size_t offset = from; offset < to; offset += page)
            reinterpret_cast<std::atomic<uint64_t>*>(begin + offset)->store(0, std::memory_order_relaxed);
    };
    size_t const slice_pages = (size_t(256) << 20) / page;  // 256 MiB per thread at least
    size_t const pages = bytes / page;
    size_t threads = std::min<size_t>(std::max(1u, std::thread::hardware_concurrency()), 8);
    threads = std::max<size_t>(1, std::min(threads, pages / slice_pages));
    std::vector<std::thread> helpers;
    helpers.reserve(threads);
    size_t const per_thread = (pages + threads - 1) / threads * page;
    for (size_t t = 1; t < threads; ++t) {
        size_t const from = t * per_thread, to = std::min(bytes, (t + 1) * per_thread);
        // A helper the system refuses (short of memory or threads): its slice is touched here.
        try {
            helpers.emplace_back(touch, from, to);
        } catch (std::exception const&) {
            touch(from, to);
        }
    }
    touch(0, std::min(bytes, per_thread));
    for (std::thread& h : helpers) h.join();
}

}  // namespace

// Unmaps the current table; its first page holds the mapping's length.
void transposition_table::release() {
    if (!buckets_) return;
    char* base = reinterpret_cast<char*>(buckets_) - page_size();
    size_t length = *reinterpret_cast<size_t*>(base);
    if (munmap(base, length) != 0) std::cerr << "Deallocation failed: " << errno << std::endl;
    buckets_ = nullptr;
    count_ = 0;
    mask_ = 0;
}

transposition_table::~transposition_table() { release(); }

// Maps a table of `bytes` bytes behind one bookkeeping page; false on failure.
bool transposition_table::map(uint64_t bytes) {
    size_t page = page_size();
    size_t length = size_t(bytes) + page;
    void* base = map_memory(length);
    // A table that leaves the process no room for the rest of its work
    // counts as one the system refused: a smaller one is tried.
    if (base != MAP_FAILED && base != nullptr && bytes > (uint64_t(4) << 20) && !memory_room_left()) {
        munmap(base, length);
        base = MAP_FAILED;
        errno = ENOMEM;
    }
    if (base == MAP_FAILED || base == nullptr) {
        std::cerr << "Memory allocation failed: " << errno << std::endl;
        return false;
    }
    *static_cast<size_t*>(base) = length;
    buckets_ = reinterpret_cast<tt_bucket*>(static_cast<char*>(base) + page);
    // Every probe lands on a random page: with 4 KiB pages nearly each one
    // also misses the address-translation cache, and even a prefetch waits
    // for the page walk. Transparent huge pages cut that cost (bench: about
    // a tenth of the time). Only a hint; the set-up of a 4 GiB table was not
    // slower with it on this kind of machine.
    madvise(buckets_, size_t(bytes), MADV_HUGEPAGE);
    // A table larger than half the machine's memory (resize
    // cuts requests to that size, so only a test's mapping gets here) is left
    // to fault in as it is used, so that set-up never forces the system to
    // find all of it at once.
    long const pages = sysconf(_SC_PHYS_PAGES);
    if (pages > 0 && bytes <= uint64_t(pages) * page / 2)
        touch_pages(reinterpret_cast<char*>(buckets_), size_t(bytes), page);
    count_ = bytes / sizeof(tt_bucket);
    mask_ = count_ - 1;
    return true;
}

namespace {

inline bool matches(uint64_t data, uint64_t check, uint64_t key) {
    return ((data ^ check ^ key) & match_mask) == 0;
}

inline int stored_depth(uint64_t data) { return int((data >> 8) & 0x1ff); }
inline int stored_clock(uint64_t data) { return int(data & 0xff); }

inline move unpack_move(uint64_t data) {
    move m;
    m.flags = uint8_t((data >> 17) & 0x3f);
    m.piece = int32_t((data >> 23) & 7);
    m.source = uint8_t((data >> 26) & 0x3f);
    m.target = uint8_t((data >> 32) & 0x3f);
    m.captured_piece = int32_t((data >> 38) & 7);
    return m;
}

inline uint64_t pack_data(uint8_t clock, int depth, move const& m, int bound, int score) {
    return uint64_t(clock) | uint64_t(depth & 0x1ff) << 8 | uint64_t(m.flags & 0x3f) << 17 |
           uint64_t(m.piece & 7) << 23 | uint64_t(m.source & 0x3f) << 26 | uint64_t(m.target & 0x3f) << 32 |
           uint64_t(m.captured_piece & 7) << 38 | uint64_t(bound & 3) << 46 | uint64_t(uint16_t(score)) << 48;
}

}  // namespace

uint64_t transposition_table_size_mib(int64_t megabytes) {
    uint64_t size = 4;
    while (int64_t(size * 2) < megabytes) size *= 2;
    return size;
}

bool transposition_table::resize(int megabytes) {
    release();
    uint64_t mib = transposition_table_size_mib(megabytes);
    // A table beyond half the machine's memory would be mapped, but filling
    // it would push the system into swapping or its out-of-memory killer.
    long const pages = sysconf(_SC_PHYS_PAGES);
    uint64_t const half_mib = pages > 0 ? uint64_t(pages) * page_size() / 2 >> 20 : 0;
    if (half_mib >= 4 && mib > half_mib) {
        while (mib > half_mib) mib /= 2;
        std::cerr << "Transposition table limited to " << mib << " MiB, half of the memory" << std::endl;
    }
    for (; mib >= 4; mib /= 2)
        if (map(mib << 20)) return true;
    return false;
}

void transposition_table::clear() {
    for (uint64_t b = 0; b < count_; ++b)
        for (tt_entry& e : buckets_[b].entries) {
            e.data.store(0, std::memory_order_relaxed);
            e.check.store(0, std::memory_order_relaxed);
        }
}

int transposition_table::lookup(uint64_t hash, color side, int depth, int ply, int alpha, int beta,
                                int& score, move& mv, int& evaluation) const {
    if (buckets_) {
        uint64_t key = effective_key(hash, side);
        tt_bucket& bucket = buckets_[key & mask_];
        for (tt_entry& e : bucket.entries) {
            uint64_t data = e.data.load(std::memory_order_relaxed);
            uint64_t check = e.check.load(std::memory_order_relaxed);
            if (!matches(data, check, key)) continue;
            evaluation = int16_t(check & 0xffff);
            mv = unpack_move(data);
            if (stored_depth(data) >= depth) {
                int s = int16_t(data >> 48);
                if (s > mate_threshold)
                    s -= ply;
                else if (s < -mate_threshold)
                    s += ply;
                score = s;
                int bound = int((data >> 46) & 3);
                if (bound == tt_exact || (bound == tt_lower_bound && s >= beta) ||
                    (bound == tt_upper_bound && s <= alpha)) {
                    counters_.bump(hits_counter);
                    return bound;
                }
            }
            if (mv.piece != none)
                counters_.bump(best_moves_counter);
            else
                counters_.bump(misses_counter);
            return 0;
        }
    }
    counters_.bump(misses_counter);
    mv = move{};
    return 0;
}

void transposition_table::store(uint64_t hash, color side, int depth, int ply, int score, int alpha, int beta,
                                move const& mv, uint8_t clock, int evaluation) {
    if (!buckets_) return;
    if (depth > 511) depth = 511;  // the field's largest value; deeper is still "deep enough"
    int bound = score >= beta ? tt_lower_bound : score > alpha ? tt_exact : tt_upper_bound;
    if (score > mate_threshold)
        score += ply;
    else if (score < -mate_threshold)
        score -= ply;
    uint64_t key = effective_key(hash, side);
    uint64_t data = pack_data(clock, depth, mv, bound, score);
    uint64_t check = uint64_t(uint16_t(evaluation)) | ((key ^ data) & match_mask);

    tt_bucket& bucket = buckets_[key & mask_];
    int victim = -1, victim_depth = 0;    // shallowest entry of another clock
    int any_victim = 0, any_depth = 512;  // shallowest entry of all
    uint64_t victim_check = 0, any_check = 0;
    for (int i = 0; i < 4; ++i) {
        tt_entry& e = bucket.entries[i];
        uint64_t old_data = e.data.load(std::memory_order_relaxed);
        uint64_t old_check = e.check.load(std::memory_order_relaxed);
        if (matches(old_data, old_check, key)) {
            e.data.store(data, std::memory_order_relaxed);
            e.check.store(check, std::memory_order_relaxed);
            return;
        }
        int d = stored_depth(old_data);
        if (stored_clock(old_data) != clock && (victim < 0 || d < victim_depth)) {
            victim = i;
            victim_depth = d;
            victim_check = old_check;
        }
        if (d < any_depth) {
            any_victim = i;
            any_depth = d;
            any_check = old_check;
        }
    }
    if (victim < 0) {
        victim = any_victim;
        victim_check = any_check;
    }
    tt_entry& e = bucket.entries[victim];
    e.data.store(data, std::memory_order_relaxed);
    e.check.store(check, std::memory_order_relaxed);
    if (victim_check == 0)
        counters_.bump(entries_counter);
    else
        counters_.bump(collisions_counter);
}

tt_statistics transposition_table::read_and_reset_statistics() {
    tt_statistics s;
    s.entries = counters_.sum(entries_counter);  // not reset: it counts filled slots
    s.hits = counters_.take(hits_counter);
    s.best_moves = counters_.take(best_moves_counter);
    s.misses = counters_.take(misses_counter);
    s.collisions = counters_.take(collisions_counter);
    return s;
}

move transposition_table::stored_move(uint64_t hash, color side) const {
    if (!buckets_) return move{};
    uint64_t const key = effective_key(hash, side);
    for (tt_entry const& e : buckets_[key & mask_].entries) {
        uint64_t const data = e.data.load(std::memory_order_relaxed);
        uint64_t const check = e.check.load(std::memory_order_relaxed);
        if (matches(data, check, key)) return unpack_move(data);
    }
    return move{};
}

int transposition_table::permille(uint8_t clock) const {
    uint64_t const buckets = std::min<uint64_t>(count_, 250);
    if (buckets == 0) return 0;
    uint64_t used = 0;
    for (uint64_t b = 0; b < buckets; ++b)
        for (tt_entry const& e : buckets_[b].entries) {
            uint64_t const data = e.data.load(std::memory_order_relaxed);
            uint64_t const check = e.check.load(std::memory_order_relaxed);
            used += (data != 0 || check != 0) && stored_clock(data) == clock;
        }
    return int(used * 1000 / (buckets * std::size(buckets_[0].entries)));
}

void set_tt_map_function(tt_map_function f) { map_memory = f ? f : map_with_mmap; }
