/*
 * Tests for room by mapping the bytes and unmapping them at once, untouched.
 */
#include "editor/room.h"

#include <new>
#include <sys/mman.h>

namespace editor {

void MakeSureOfRoom(std::size_t bytes) {
    // Under 64 MiB nothing is asked, so zero, which mmap refuses, passes.
    if (bytes < (std::size_t(64) << 20))
        return;
    void* room = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (room == MAP_FAILED)
        throw std::bad_alloc();
    ::munmap(room, bytes);
}

} // namespace editor
