/*
 * Searches and edits ascending break offsets whose stored values lag by a pending shift from one
 * index on. The searches read through At, which adds that shift; Replace has StepTo bring its
 * start to the edit, then adds the edit's own shift to it.
 */
#include "textmodel/lineindex.h"

namespace textmodel {

std::size_t LineIndex::LowerBound(std::size_t offset) const {
    std::size_t low = 0, high = Count();
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (At(middle) < offset)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

std::size_t LineIndex::FirstEndingAfter(std::size_t offset) const {
    std::size_t low = 0, high = Count();
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        // With a CR at 10, offset 11 (its LF) still finds this break, 12 the next.
        if (At(middle) + 2 <= offset)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

void LineIndex::StepTo(std::size_t index) {
    if (step_ == 0) {
        stepAt_ = index;
        return;
    }
    const std::size_t count = Count();
    if (index >= stepAt_) {
        for (std::size_t i = stepAt_; i < index; ++i)
            breaks_.Ref(i) += step_;
    } else if (stepAt_ - index <= count / 8 + 64) {
        // These breaks now fall under the pending shift, so it is taken out of them and At reads
        // the same.
        for (std::size_t i = index; i < stepAt_; ++i)
            breaks_.Ref(i) -= step_;
    } else {
        // Far back: the shift is made whole and a new one starts here.
        for (std::size_t i = stepAt_; i < count; ++i)
            breaks_.Ref(i) += step_;
        step_ = 0;
    }
    stepAt_ = index;
}

void LineIndex::Replace(std::size_t low, std::size_t high, std::span<const std::size_t> added,
                        std::ptrdiff_t shift) {
    // Before step_ changes, or breaks ahead of `high` would move too. With 10, 20, 30 stored and
    // nothing pending, Replace(1, 1, {}, 5) makes them read 10, 25, 35.
    StepTo(high);
    step_ += static_cast<std::size_t>(shift);
    breaks_.Replace(low, high - low, added);
    stepAt_ = low + added.size();
}

void LineIndex::Clear() {
    breaks_.Clear();
    stepAt_ = step_ = 0;
}

void LineIndex::Release() {
    breaks_.Release();
    stepAt_ = step_ = 0;
}

} // namespace textmodel
