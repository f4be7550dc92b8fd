/*
 * Cuts a stretch out of a run of pieces, or copies one into a buffer, by walking the pieces and
 * adding up their sizes to find where each starts.
 */
#include "textmodel/pieces.h"

#include <algorithm>
#include <cstring>

namespace textmodel {

Pieces Pieces::Sub(std::size_t from, std::size_t to) const {
    to = std::min(to, size_);
    from = std::min(from, to);
    if (from == to)
        return {};
    // The first piece holding `from`, the last holding `to - 1`.
    std::size_t first = 0;
    std::size_t firstStart = 0;
    std::size_t start = 0;
    std::size_t i = 0;
    for (; i < count_; ++i) {
        const std::size_t n = (*this)[i].size();
        if (start + n > from) {
            first = i;
            firstStart = start;
            break;
        }
        start += n;
    }
    std::size_t last = first;
    std::size_t lastStart = firstStart;
    // Goes on from `first` with start still at that piece's start. Empty pieces are passed over as
    // `last`, so the one chosen really holds byte to - 1.
    for (; i < count_; ++i) {
        const std::size_t n = (*this)[i].size();
        if (n > 0) {
            last = i;
            lastStart = start;
        }
        if (start + n >= to)
            break;
        start += n;
    }
    // The runs are held in this object, so the result gets its own views of the bytes; a span into
    // own_ would dangle once this object is gone.
    if (!shared_ && front_.empty()) {
        if (first == last)
            return Pieces((*this)[first].substr(from - firstStart, to - from));
        return Pieces((*this)[first].substr(from - firstStart),
                      (*this)[last].substr(0, to - lastStart));
    }
    // In the runs as stored, before this one's own skip and cut.
    const auto stored = [&](std::size_t k) {
        return k < front_.size() ? front_[k] : back_[k - front_.size()];
    };
    const std::size_t skip = from - firstStart + (first == 0 ? skip_ : 0);
    const std::size_t end = to - lastStart + (last == 0 ? skip_ : 0);
    // Measured on the stored run, so an earlier cut_ is included. For a run of 10 bytes with skip_
    // 2, Sub(3, 5) gives skip 5, end 7 and cut 3, leaving 2 bytes.
    const std::size_t cut = stored(last).size() - end;
    const std::size_t f = front_.size();
    std::span<const std::string_view> front;
    std::span<const std::string_view> back;
    if (last < f)
        front = front_.subspan(first, last - first + 1);
    else if (first >= f)
        front = back_.subspan(first - f, last - first + 1);
    else {
        front = front_.subspan(first);
        back = back_.subspan(0, last - f + 1);
    }
    return Pieces(front, back, to - from, skip, cut);
}

char* Pieces::CopyTo(std::size_t from, std::size_t to, char* out) const {
    std::size_t start = 0;
    for (std::size_t i = 0; i < count_ && start < to; ++i) {
        const std::string_view piece = (*this)[i];
        const std::size_t lo = std::max(from, start);
        const std::size_t hi = std::min(to, start + piece.size());
        // Passes over empty pieces and those that end at or before `from`.
        if (lo < hi) {
            std::memcpy(out, piece.data() + (lo - start), hi - lo);
            out += hi - lo;
        }
        start += piece.size();
    }
    return out;
}

} // namespace textmodel
