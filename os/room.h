// Whether the machine can give the program this much more memory, asked
// before anything grows, so that running short is reported before anything
// changes instead of ending the program halfway. Only growth asks: reading,
// showing and saving a text take nothing new.
#pragma once

#include <cstddef>

namespace os {

// Throws std::bad_alloc when `bytes` more (everything the operation will
// allocate, its intermediate copies included) cannot be had.
void MakeSureOfRoom(std::size_t bytes);

// After an operation was refused: what it took and let go goes back to the
// system, not only to the allocator, so that the next one finds it.
void GiveBack() noexcept;

// Memory of `bytes` at `data`, written once whole soon after (a text read,
// coded, or its index), is faulted in 2 MiB at a time where the system
// allows it: a fault and a page table entry every 2 MiB instead of every
// 4 KiB, which was most of the cost of a large text's first writing. Small
// runs are left as they are.
void PreferLargePages(void* data, std::size_t bytes) noexcept;

// The first `bytes` at `data`, about to be written whole, are given their
// pages in one call instead of a fault each. Where that cannot be had the
// writing faults them in as before.
void MakePagesNow(void* data, std::size_t bytes) noexcept;

} // namespace os
