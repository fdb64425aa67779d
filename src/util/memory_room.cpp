// Whether the process can still grow by the room its running parts need.
#include "util/memory_room.h"

#include <sys/mman.h>

bool memory_room_left() {
    void* const probe =
        mmap(nullptr, memory_room_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (probe == MAP_FAILED) return false;
    munmap(probe, memory_room_bytes);
    return true;
}
