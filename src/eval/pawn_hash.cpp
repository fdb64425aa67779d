// Pawn hash table storage, probing and statistics.
#include "eval/pawn_hash.h"

#include <sys/mman.h>

#include <iomanip>

#include "eval/pawn_structure.h"

namespace {

static_assert(std::atomic<uint64_t>::is_always_lock_free, "zeroed memory must be a valid atomic");

constexpr int hits_index = 0;
constexpr int misses_index = 1;

uint64_t pack(score white_score, score black_score) {
    return uint64_t(uint16_t(white_score.mg())) | uint64_t(uint16_t(black_score.mg())) << 16 |
           uint64_t(uint16_t(white_score.eg())) << 32 | uint64_t(uint16_t(black_score.eg())) << 48;
}

void unpack(uint64_t data, score& white_score, score& black_score) {
    white_score = score(int16_t(uint16_t(data)), int16_t(uint16_t(data >> 32)));
    black_score = score(int16_t(uint16_t(data >> 16)), int16_t(uint16_t(data >> 48)));
}

// Writes the entry (passed pawns, then data, then check word).
void store_at(pawn_hash_entry& e, uint64_t key, score white_score, score black_score, bitboard passed) {
    uint64_t data = pack(white_score, black_score);
    e.passed.store(passed, std::memory_order_relaxed);
    e.data.store(data, std::memory_order_relaxed);
    e.check.store(key ^ data ^ passed, std::memory_order_relaxed);
}

// Reads the entry (data and passed pawns, then the check word); true and the
// stored values when it belongs to the key.
bool lookup_at(pawn_hash_entry const& e, uint64_t key, score& white_score, score& black_score,
               bitboard& passed) {
    uint64_t data = e.data.load(std::memory_order_relaxed);
    uint64_t passers = e.passed.load(std::memory_order_relaxed);
    uint64_t check = e.check.load(std::memory_order_relaxed);
    if ((check ^ data ^ passers) != key) return false;
    unpack(data, white_score, black_score);
    passed = passers;
    return true;
}

}  // namespace

pawn_hash_table::~pawn_hash_table() { release(); }

void pawn_hash_table::release() {
    if (entries_) munmap(entries_, bytes_);
    entries_ = nullptr;
    bytes_ = 0;
    count_ = 0;
}

bool pawn_hash_table::resize(int megabytes) {
    uint64_t n = megabytes > 0 ? uint64_t(megabytes) * 32768 : 1;
    if (entries_ && n == count_) return true;
    release();
    // Anonymous memory comes zero-filled, and zeroed words are valid
    // atomics. Huge pages, as for the transposition table: the probes are
    // spread over the whole table.
    size_t const bytes = n * sizeof(pawn_hash_entry);
    void* const memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return false;
    madvise(memory, bytes, MADV_HUGEPAGE);
    entries_ = static_cast<pawn_hash_entry*>(memory);
    // One write per page makes the kernel supply (and zero) the memory now,
    // not during the first searches.
    size_t const per_page = 4096 / sizeof(pawn_hash_entry);
    for (size_t i = 0; i < n; i += per_page) entries_[i].check.store(0, std::memory_order_relaxed);
    bytes_ = bytes;
    count_ = n;
    return true;
}

void pawn_hash_table::store(uint64_t key, score white_score, score black_score, bitboard passed) {
    if (count_) store_at(entry_of(key), key, white_score, black_score, passed);
}

bool pawn_hash_table::lookup(uint64_t key, score& white_score, score& black_score, bitboard& passed) const {
    return count_ && lookup_at(entry_of(key), key, white_score, black_score, passed);
}

void pawn_hash_table::invalidate(uint64_t key) {
    if (count_) entry_of(key).check.store(0, std::memory_order_relaxed);
}

void pawn_hash_table::probe(position const& p, pawn_hash_entry* e, score (&scores)[2], bitboard& passed) {
    if (e && lookup_at(*e, p.pawn_hash, scores[white], scores[black], passed)) {
        counters_.bump(hits_index);
        return;
    }
    counters_.bump(misses_index);
    compute_pawn_structure(p.bitboards[white][pawn], p.bitboards[black][pawn], scores, passed);
    if (e) store_at(*e, p.pawn_hash, scores[white], scores[black], passed);
}

pawn_hash_stats pawn_hash_table::read_and_reset_statistics() {
    pawn_hash_stats stats{0, 0};
    stats.hits = counters_.take(hits_index);
    stats.misses = counters_.take(misses_index);
    return stats;
}

void write_pawn_hash_stats(std::ostream& out, pawn_hash_stats stats) {
    uint64_t sum = stats.hits + stats.misses;
    auto line = [&](char const* label, uint64_t count) {
        out << label << std::setw(11) << count;
        if (sum) out << " (" << 100.0 * double(count) / double(sum) << "%)";
        out << '\n';
    };
    out << "Pawn structure hash table stats:\n";
    line("- Hits:     ", stats.hits);
    line("- Misses:   ", stats.misses);
    out << '\n';
}
