// The machine-derived defaults of the settings.
#include "engine/engine_settings.h"

#include <unistd.h>

namespace {

// Online processors, at least one.
int32_t online_processors() {
    long const count = sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? static_cast<int32_t>(count) : 1;
}

// A third of the physical memory in MiB.
int32_t default_memory() {
    long const pages = sysconf(_SC_PHYS_PAGES);
    long const page_size = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0) return 1;
    int32_t const mib = static_cast<int32_t>((static_cast<int64_t>(pages) * page_size) >> 20);
    return mib / 3;
}

}  // namespace

settings_record::settings_record() : thread_count(online_processors()), memory(default_memory()) {}
