// The table of positions being searched.
#include "search/work_claims.h"

namespace work_claims {

alignas(64) std::atomic<uint64_t> slots[size_t(1) << slot_bits]{};

}  // namespace work_claims
