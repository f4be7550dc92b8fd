// The part of a gap that was never written since its memory was had. The
// kernel gives (and a memory group charges) a page when it is first
// written, not when it is had: writing there is growth, and asks the room
// first, however long ago the block was made.
#pragma once

#include "os/room.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace textmodel {

class Untouched {
public:
    using Range = std::pair<std::size_t, std::size_t>; // elements [first, second)

    // All of [from, to) of a block of `capacity` elements of `size` bytes
    // at `base` is untouched.
    void Set(const void* base, std::size_t size, std::size_t capacity, std::size_t from,
             std::size_t to) {
        base_ = reinterpret_cast<std::uintptr_t>(base);
        size_ = size;
        unit_ = os::FaultUnit(capacity * size);
        from_ = from;
        to_ = std::max(from, to);
    }
    void Forget() { from_ = to_ = 0; }

    // Makes sure of the room for the pages that writing `a` and `b` would
    // touch first. Throws std::bad_alloc when they cannot be had.
    void Ask(Range a, Range b = {}) const {
        const std::size_t bytes = PagesIn(a) + PagesIn(b);
        if (bytes > 0)
            os::MakeSureOfPages(bytes);
    }
    // After the gap became [gapStart, gapEnd): what lies outside it was
    // written, and what comes back into it later is not untouched.
    void Within(std::size_t gapStart, std::size_t gapEnd) {
        from_ = std::max(from_, gapStart);
        to_ = std::min(to_, gapEnd);
        // The page the gap starts in holds what was written before it: had
        // already, so typing on there asks nothing.
        if (gapStart > 0 && from_ == gapStart) {
            const std::uintptr_t page = (base_ + gapStart * size_ + unit_ - 1) & ~(unit_ - 1);
            from_ = std::max(from_, static_cast<std::size_t>((page - base_) / size_));
        }
        if (from_ >= to_)
            Forget();
    }

private:
    std::size_t PagesIn(Range r) const {
        const std::size_t from = std::max(r.first, from_);
        const std::size_t to = std::min(r.second, to_);
        if (from >= to)
            return 0;
        const std::uintptr_t low = (base_ + from * size_) & ~(unit_ - 1);
        const std::uintptr_t high = (base_ + to * size_ + unit_ - 1) & ~(unit_ - 1);
        return static_cast<std::size_t>(high - low);
    }

    std::uintptr_t base_ = 0;
    std::size_t size_ = 1;
    std::size_t unit_ = 4096;
    std::size_t from_ = 0;
    std::size_t to_ = 0;
};

} // namespace textmodel
