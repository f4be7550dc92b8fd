// Where the text's line breaks (CR LF pairs) stand, as the offsets of their
// CRs. An edit shifts every later break; the shift is kept pending from one
// index on and applied only as far as the next edit needs, so the cost of an
// edit is set by how far it lies from the last one, not by how many lines
// the text has.
#pragma once

#include "textmodel/gapvector.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace textmodel {

class LineIndex {
public:
    std::size_t Count() const { return breaks_.Size(); }
    std::size_t At(std::size_t i) const { return breaks_.At(i) + (i >= stepAt_ ? step_ : 0); }
    // The first break at or after `offset`.
    std::size_t LowerBound(std::size_t offset) const;
    // The first break whose CR LF ends after `offset` (`cr + 2 > offset`).
    std::size_t FirstEndingAfter(std::size_t offset) const;

    // Room for `n` more breaks at index `at` (the end when past it); throws
    // std::bad_alloc with nothing changed.
    void Reserve(std::size_t n, std::size_t at = SIZE_MAX) { breaks_.Reserve(n, at); }
    // The breaks [low, high) give way to `added` (offsets in the text as it
    // is after the edit), and every break from `high` on moves by `shift`.
    // Reserve first: this allocates nothing.
    void Replace(std::size_t low, std::size_t high, std::span<const std::size_t> added,
                 std::ptrdiff_t shift);
    // A break after every other; Reserve first.
    void PushBack(std::size_t cr) { breaks_.PushBack(cr - (Count() >= stepAt_ ? step_ : 0)); }
    void Clear();
    void Release();

private:
    // Brings the pending shift's start to `index`.
    void StepTo(std::size_t index);

    GapVector<std::size_t> breaks_;
    // Every stored break from stepAt_ on is step_ short of where it is.
    std::size_t stepAt_ = 0;
    std::size_t step_ = 0; // modulo arithmetic: a shift back is a large number
};

} // namespace textmodel
