// A run of bytes on the heap that nothing clears before it is filled: the
// model's storage, and what an edit took away. Handed on whole, never copied.
// A text as a buffer stored it, in pieces over blocks of its own, travels
// in one too (`stored`), so that an undo step keeps it as it is.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace textmodel {

struct StoredText;

struct Block {
    std::unique_ptr<char[]> data;
    std::size_t size = 0;     // bytes that hold text
    std::size_t capacity = 0; // bytes there are
    // Set by whoever made the bytes so: none is a CR or a NUL (a message's
    // digits), so a text taken whole need not be looked through for them.
    bool withoutBreaks = false;
    // Instead of `data`: a text as a buffer stored it, `size` bytes long,
    // `capacity` the memory it holds.
    std::shared_ptr<StoredText> stored;

    std::string_view View() const { return {data.get(), size}; }
};

// A block for `capacity` bytes, once the machine has been asked for them.
// Throws std::bad_alloc when it cannot give them.
Block MakeBlock(std::size_t capacity);
// The room a text of `size` bytes gets after it for typing, wherever it is
// made: it costs nothing until it is written.
constexpr std::size_t GapFor(std::size_t size) {
    return size / 16 > 4096 ? size / 16 : 4096;
}

// A block holding `bytes`, with `extra` bytes to spare after them.
Block BlockOf(std::string_view bytes, std::size_t extra = 0);

} // namespace textmodel
