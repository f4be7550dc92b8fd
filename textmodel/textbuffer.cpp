#include "textmodel/textbuffer.h"

#include "os/room.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace textmodel {

namespace {

// memmove, also for an empty range whose pointers may be null.
void MoveBytes(char* to, const char* from, std::size_t n) {
    if (n > 0)
        std::memmove(to, from, n);
}

constexpr std::size_t MinimumGap = GapFor(0);

// Calls `found(at)` for every CR LF pair of `text`, in order. A text's lines
// are short: finding them one call at a time costs a call a line, so 64
// bytes are compared at once, each with the byte after it, and the pairs
// taken from the block's bits.
template <class Found> void ForEachCrLf(std::string_view text, Found&& found) {
    const char* p = text.data();
    const std::size_t n = text.size();
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const auto pairs = [&](std::size_t at) -> std::uint64_t {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at + 1));
        return static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(here, cr), _mm_cmpeq_epi8(next, lf))));
    };
    // Each block reads the byte after itself, which must be in the text.
    for (; i + 65 <= n; i += 64) {
        std::uint64_t mask =
            pairs(i) | pairs(i + 16) << 16 | pairs(i + 32) << 32 | pairs(i + 48) << 48;
        for (; mask != 0; mask &= mask - 1)
            found(i + static_cast<std::size_t>(__builtin_ctzll(mask)));
    }
#endif
    for (; i + 1 < n; ++i)
        if (p[i] == '\r' && p[i + 1] == '\n')
            found(i);
}

// A text given to the model ends at its first NUL.
struct Counted {
    std::size_t size = 0;  // bytes before the NUL, or all of them
    std::size_t pairs = 0; // CR LF pairs among them
};

// Counts the pairs in 64 bytes at a time without a call a block: each
// 16-byte lane adds its matches into byte counters, summed before they
// can overflow; a NUL ends the vector loop and the rest is counted a byte
// at a time up to it.
Counted CountUntilNul(std::string_view text) {
    const char* p = text.data();
    const std::size_t n = text.size();
    Counted counted;
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i zero = _mm_setzero_si128();
    const auto pairs = [&](std::size_t at) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at + 1));
        return _mm_and_si128(_mm_cmpeq_epi8(here, cr), _mm_cmpeq_epi8(next, lf));
    };
    const auto nul = [&](std::size_t at) {
        return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at)), zero);
    };
    bool stopped = false;
    while (!stopped && i + 65 <= n) {
        // At most 63 blocks: four lanes of 0xFF each, 252 per byte counter.
        __m128i sums = zero;
        for (int round = 0; round < 63 && i + 65 <= n; ++round, i += 64) {
            const __m128i nuls = _mm_or_si128(_mm_or_si128(nul(i), nul(i + 16)),
                                              _mm_or_si128(nul(i + 32), nul(i + 48)));
            if (_mm_movemask_epi8(nuls) != 0) {
                stopped = true;
                break;
            }
            sums = _mm_sub_epi8(sums, pairs(i));
            sums = _mm_sub_epi8(sums, pairs(i + 16));
            sums = _mm_sub_epi8(sums, pairs(i + 32));
            sums = _mm_sub_epi8(sums, pairs(i + 48));
        }
        const __m128i halves = _mm_sad_epu8(sums, zero);
        counted.pairs += static_cast<std::size_t>(_mm_cvtsi128_si32(halves)) +
                         static_cast<std::size_t>(_mm_extract_epi16(halves, 4));
    }
#endif
    const void* end = i < n ? std::memchr(p + i, 0, n - i) : nullptr;
    counted.size = end ? static_cast<std::size_t>(static_cast<const char*>(end) - p) : n;
    for (; i + 1 < counted.size; ++i)
        counted.pairs += p[i] == '\r' && p[i + 1] == '\n';
    return counted;
}

std::size_t CountCrLf(std::string_view text) {
    return CountUntilNul(text).pairs;
}

} // namespace

std::string TextBuffer::Copy(std::size_t from, std::size_t to) const {
    to = std::min(to, Size());
    if (from >= to)
        return {};
    os::MakeSureOfRoom(to - from);
    std::string out;
    out.reserve(to - from);
    Read(from, to, [&](std::string_view piece) { out.append(piece); });
    return out;
}

std::string_view TextBuffer::PieceAt(std::size_t offset) const {
    if (offset < gapStart_)
        return {storage_.data.get() + offset, gapStart_ - offset};
    const std::size_t stored = offset + (gapEnd_ - gapStart_);
    if (stored >= storage_.capacity)
        return {};
    return {storage_.data.get() + stored, storage_.capacity - stored};
}

void TextBuffer::IndexBreaks(std::size_t from, std::size_t to,
                             std::vector<std::size_t>& out) const {
    const std::size_t size = Size();
    to = std::min(to, size > 0 ? size - 1 : 0);
    for (std::size_t i = from; i < to;) {
        const std::string_view piece = PieceAt(i);
        const std::size_t n = std::min(piece.size(), to - i);
        const char* p = piece.data();
        const char* end = p + n;
        while ((p = static_cast<const char*>(
                    std::memchr(p, '\r', static_cast<std::size_t>(end - p))))) {
            const std::size_t at = i + static_cast<std::size_t>(p - piece.data());
            if (At(at + 1) == '\n')
                out.push_back(at);
            ++p;
        }
        i += n;
    }
}

void TextBuffer::Assign(std::string_view bytes) {
    bytes = bytes.substr(0, bytes.find('\0'));
    Adopt(BlockOf(bytes, GapFor(bytes.size())));
}

Block TextBuffer::Adopt(Block block) {
    const Counted counted =
        block.withoutBreaks ? Counted{block.size, 0} : CountUntilNul(block.View());
    block.withoutBreaks = false;
    block.size = counted.size;
    // The index is what can fail, and the old storage made whole: both
    // before anything changes.
    untouched_.Ask({gapStart_, Size()});
    const std::string_view text = block.View();
    LineIndex fresh;
    fresh.Reserve(counted.pairs);
    // A message is all digits, with at most a line break at its end: the
    // pairs are looked for from the first CR on.
    if (counted.pairs > 0) {
        const auto* cr = static_cast<const char*>(std::memchr(text.data(), '\r', text.size()));
        const auto first = static_cast<std::size_t>(cr - text.data());
        ForEachCrLf(text.substr(first), [&](std::size_t at) { fresh.PushBack(first + at); });
    }
    MoveGap(Size());
    Block old = std::move(storage_);
    old.size = gapStart_;
    storage_ = std::move(block);
    gapStart_ = storage_.size;
    gapEnd_ = storage_.capacity;
    storage_.size = 0;
    // Whoever made the block wrote its bytes, not the room after them.
    untouched_.Set(storage_.data.get(), 1, storage_.capacity, gapStart_, gapEnd_);
    breaks_ = std::move(fresh);
    for (TextObserver* observer : observers_)
        observer->Reset();
    return old;
}

void TextBuffer::Reserve(std::size_t extra) {
    if (gapEnd_ - gapStart_ >= extra)
        return;
    const std::size_t size = Size();
    const std::size_t gap = std::max({MinimumGap, extra + MinimumGap, size / 4});
    Block grown = MakeBlock(size + gap);
    MoveBytes(grown.data.get(), storage_.data.get(), gapStart_);
    const std::size_t tail = storage_.capacity - gapEnd_;
    MoveBytes(grown.data.get() + grown.capacity - tail, storage_.data.get() + gapEnd_, tail);
    storage_ = std::move(grown);
    gapEnd_ = storage_.capacity - tail;
    untouched_.Set(storage_.data.get(), 1, storage_.capacity, gapStart_, gapEnd_);
}

void TextBuffer::MoveGap(std::size_t offset) {
    char* data = storage_.data.get();
    if (offset < gapStart_) {
        const std::size_t n = gapStart_ - offset;
        MoveBytes(data + gapEnd_ - n, data + offset, n);
        gapStart_ -= n;
        gapEnd_ -= n;
    } else if (offset > gapStart_) {
        const std::size_t n = offset - gapStart_;
        MoveBytes(data + gapStart_, data + gapEnd_, n);
        gapStart_ += n;
        gapEnd_ += n;
    }
}

void TextBuffer::Replace(std::size_t offset, std::size_t removed, std::string_view inserted) {
    offset = std::min(offset, Size());
    removed = std::min(removed, Size() - offset);
    inserted = inserted.substr(0, inserted.find('\0'));
    // Everything that can fail comes first: the bytes' room, the index's.
    Reserve(inserted.size() > removed ? inserted.size() - removed : 0);
    // The gap's move to the edit, and the bytes put there, may write pages
    // of the gap never written before.
    if (offset < gapStart_)
        untouched_.Ask({offset, offset + inserted.size()},
                       {gapEnd_ - (gapStart_ - offset), gapEnd_});
    else
        untouched_.Ask({gapStart_, offset + inserted.size()});
    // The pairs it brings, and one at each of its ends with the bytes beside.
    const std::size_t mostAdded = CountCrLf(inserted) + 2;
    if (added_.capacity() < mostAdded) {
        os::MakeSureOfRoom(mostAdded * sizeof(std::size_t));
        added_.reserve(std::max(mostAdded, 2 * added_.capacity()));
    }
    // A break that starts one before the change may lose its LF; one right
    // after it may gain a CR: both are looked at again.
    const std::size_t first = offset > 0 ? offset - 1 : 0;
    const std::size_t low = breaks_.LowerBound(first);
    breaks_.Reserve(mostAdded, low);

    for (TextObserver* observer : observers_)
        observer->BeforeReplace(offset, removed);
    std::size_t high = low;
    while (high < breaks_.Count() && breaks_.At(high) <= offset + removed)
        ++high;
    const std::ptrdiff_t shift =
        static_cast<std::ptrdiff_t>(inserted.size()) - static_cast<std::ptrdiff_t>(removed);

    MoveGap(offset);
    gapEnd_ += removed;
    MoveBytes(storage_.data.get() + gapStart_, inserted.data(), inserted.size());
    gapStart_ += inserted.size();
    untouched_.Within(gapStart_, gapEnd_);

    added_.clear();
    IndexBreaks(first, offset + inserted.size() + 1, added_);
    breaks_.Replace(low, high, added_, shift);
    for (TextObserver* observer : observers_)
        observer->AfterReplace(offset, removed, inserted.size());
}

void TextBuffer::RemoveObserver(TextObserver* observer) {
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

} // namespace textmodel
