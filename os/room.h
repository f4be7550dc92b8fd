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

// The same for `bytes` of pages the program already has but never wrote,
// about to be written: the kernel gives and charges them then, exactly
// them, with no allocator's rounding and no new address space.
void MakeSureOfPages(std::size_t bytes);

// How much a write may put in the file cache before it is written back and
// dropped: everything, unless a memory group is short of room. The group
// charges the cache to the writer, and under cgroup v1 its reclaim cannot
// write dirty cache back: a large write with little room ended the program.
std::size_t WriteSlice() noexcept;

// What the program's memory groups take before they must reclaim: the least
// that a limit leaves over its group's use, cache included. Unlimited where
// no group sets a limit.
std::size_t FreeOfLimits() noexcept;

// After an operation was refused: what it took and let go goes back to the
// system, not only to the allocator, so that the next one finds it.
void GiveBack() noexcept;

// Memory of `bytes` at `data`, written once whole soon after (a text read,
// coded, or its index), is faulted in 2 MiB at a time where the system
// allows it: a fault and a page table entry every 2 MiB instead of every
// 4 KiB, which was most of the cost of a large text's first writing. Small
// runs are left as they are.
void PreferLargePages(void* data, std::size_t bytes) noexcept;

// The run in which a first write to a block of `bytes` (made as blocks are,
// PreferLargePages included) has the kernel give and charge memory: a
// page, or a large page where the block gets them.
std::size_t FaultUnit(std::size_t bytes) noexcept;

// The first `bytes` at `data`, about to be written whole, are given their
// pages in one call instead of a fault each. Where that cannot be had the
// writing faults them in as before.
void MakePagesNow(void* data, std::size_t bytes) noexcept;

} // namespace os
