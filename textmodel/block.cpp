/*
 * Makes the heap blocks that text is kept in, their bytes left uninitialised; BlockOf gets its
 * storage from MakeBlock and copies its input to the front.
 */
#include "textmodel/block.h"

#include "os/room.h"

#include <cstring>

namespace textmodel {

Block MakeBlock(std::size_t capacity) {
    Block block;
    if (capacity == 0)
        return block;
    os::MakeSureOfRoom(capacity);
    block.data = std::make_unique_for_overwrite<char[]>(capacity);
    os::PreferLargePages(block.data.get(), capacity);
    block.capacity = capacity;
    return block;
}

Block BlockOf(std::string_view bytes, std::size_t extra) {
    Block block = MakeBlock(bytes.size() + extra);
    // An empty view may hold a null pointer, which memcpy must not be given.
    if (!bytes.empty())
        std::memcpy(block.data.get(), bytes.data(), bytes.size());
    block.size = bytes.size();
    return block;
}

} // namespace textmodel
