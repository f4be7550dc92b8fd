// Where things stand in a text, by offset.
//
// OffsetIndex: a sorted run of offsets (a piece table's piece starts), with
// the shift of an edit kept pending from one index on and applied only as
// far as the next edit needs, so an edit costs what lies between it and the
// last one.
//
// LineIndex: the text's line breaks (CR LF pairs), kept as pages over
// stretches of the text, each with its start and its count of breaks. The
// breaks' own offsets are made from the bytes only for a page a query
// touches, and only a few such pages are kept, so the index's memory does
// not grow with the count of lines, and an edit costs what lies near it and
// a step over the pages after it. A break belongs to the page holding its
// CR, its LF perhaps the next page's first byte.
#pragma once

#include "textmodel/gapvector.h"
#include "textmodel/pieces.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace textmodel {

class OffsetIndex {
public:
    std::size_t Count() const { return offsets_.Size(); }
    std::size_t At(std::size_t i) const { return offsets_.At(i) + (i >= stepAt_ ? step_ : 0); }
    // The first offset at or after `offset`.
    std::size_t LowerBound(std::size_t offset) const;

    // Room for `n` more at index `at` (the end when past it); throws
    // std::bad_alloc with nothing changed.
    void Reserve(std::size_t n, std::size_t at = SIZE_MAX) { offsets_.Reserve(n, at); }
    // The offsets [low, high) give way to `added` (as they are after the
    // edit), and every one from `high` on moves by `shift`. Reserve first:
    // this allocates nothing.
    void Replace(std::size_t low, std::size_t high, std::span<const std::size_t> added,
                 std::ptrdiff_t shift);
    // One after every other; Reserve first.
    void PushBack(std::size_t at) { offsets_.PushBack(at - (Count() >= stepAt_ ? step_ : 0)); }
    void Clear();
    void Release();

private:
    // Brings the pending shift's start to `index`.
    void StepTo(std::size_t index);

    GapVector<std::size_t> offsets_;
    // Every stored offset from stepAt_ on is step_ short of where it is.
    std::size_t stepAt_ = 0;
    std::size_t step_ = 0; // modulo arithmetic: a shift back is a large number
};

// Where the index reads the text it counts: the pieces of [from, to). Safe
// to call from several threads at once.
class TextBytes {
public:
    virtual Pieces Of(std::size_t from, std::size_t to) const = 0;
    virtual std::size_t Size() const = 0;

protected:
    ~TextBytes() = default;
};

// How large pages are. A page is cut at `bytes` or at `breaks` breaks,
// whichever comes first; an edit leaves a page as it is up to `mostBytes`
// and `mostBreaks` and cuts it again beyond, and joins a page left short
// with a neighbour. Made pages are kept while they hold `keptBreaks`
// breaks in all (the one made last always kept). A text of `threaded`
// bytes or more is counted on several threads.
struct PageSizes {
    std::size_t bytes = std::size_t(1) << 20;
    std::size_t breaks = std::size_t(1) << 16;
    std::size_t mostBytes = std::size_t(4) << 20;
    std::size_t mostBreaks = std::size_t(1) << 18;
    std::size_t keptBreaks = std::size_t(1) << 19;
    std::size_t threaded = std::size_t(4) << 20;
};

class LineIndex {
public:
    // Every index made from then on uses these (tests make them small).
    static void UsePageSizes(const PageSizes& sizes);
    static const PageSizes& Sizes();

    std::size_t Count() const { return count_; }
    // The offset of break `i`'s CR, i < Count().
    std::size_t At(const TextBytes& text, std::size_t i) const;
    // The first break at or after `offset`.
    std::size_t LowerBound(const TextBytes& text, std::size_t offset) const;
    // The first break whose CR LF ends after `offset` (`cr + 2 > offset`).
    std::size_t FirstEndingAfter(const TextBytes& text, std::size_t offset) const {
        return offset < 2 ? 0 : LowerBound(text, offset - 1);
    }

    // A text counted whole, into a fresh index: one pass over its bytes,
    // on several threads when it is large, up to its first byte 0 when
    // `nul` (which then sets `size`: the bytes before it). Throws
    // std::bad_alloc.
    static LineIndex OfText(const TextBytes& text, bool nul, std::size_t& size);
    // A text of `size` bytes with no break: nothing to count.
    static LineIndex WithoutBreaks(std::size_t size);

    // An edit in two steps: Prepare reads the text before it and has every
    // allocation it will need (throws std::bad_alloc with nothing changed),
    // Apply follows the text as it is after it and allocates nothing.
    // `inserted` is what takes the place of [offset, offset + removed).
    struct Edit;
    void Prepare(const TextBytes& text, std::size_t offset, std::size_t removed,
                 std::string_view inserted, Edit& edit);
    void Apply(const TextBytes& text, Edit& edit);

    void Clear();

    // Pages, and the breaks of the pages made now (for tests and
    // benchmarks: what the index holds).
    std::size_t PageCount() const { return pages_.size(); }
    std::size_t MadeBreaks() const;

    struct Page {
        std::size_t start = 0;
        std::size_t before = 0; // breaks before the page
        // (both short of the pending shift from stepAt_ on)
        std::uint64_t id = 0; // its made offsets' key
    };
    // A page's first count, as a cut finds it: its start and its breaks.
    struct Cut {
        std::size_t start = 0;
        std::size_t breaks = 0;
    };
    struct Edit {
        std::size_t first = 0, last = 0; // pages [first, last] give way
        std::size_t start = 0;           // where the first started
        std::size_t bytes = 0;           // what they hold after the edit
        std::size_t breaks = 0;          // and the breaks in them then
        std::size_t was = 0;             // the breaks they held before
        std::ptrdiff_t shift = 0;
        bool cut = false;            // cut again (else one page)
        std::uint64_t keep = 0;      // the one page that stays, if so
        std::size_t lo = 0, end = 0; // the CRs looked at again, before
        std::size_t newEnd = 0;      // and after
        std::size_t made = 0;        // the breaks there after
        std::vector<Cut> cuts;       // room for the cut
        std::vector<Cut> scratch;
    };

private:
    struct Made {
        std::uint64_t id = 0;
        std::uint64_t used = 0;
        std::vector<std::uint32_t> breaks; // relative to the page's start
    };

    std::size_t PageOfOffset(std::size_t offset) const;
    std::size_t PageOfBreak(std::size_t i) const;
    std::size_t Start(std::size_t p) const {
        return pages_[p].start + (p >= stepAt_ ? stepStart_ : 0);
    }
    std::size_t Before(std::size_t p) const {
        return pages_[p].before + (p >= stepAt_ ? stepBefore_ : 0);
    }
    std::size_t PageEnd(std::size_t p) const {
        return p + 1 < pages_.size() ? Start(p + 1) : size_;
    }
    std::size_t PageBreaks(std::size_t p) const {
        return (p + 1 < pages_.size() ? Before(p + 1) : count_) - Before(p);
    }
    // Brings the pending shift's start to page `p`.
    void StepTo(std::size_t p);
    // The made offsets of page `p` (made now if they are not kept).
    const std::vector<std::uint32_t>& MadeOf(const TextBytes& text, std::size_t p) const;
    Made* Find(std::uint64_t id) const;
    // A page's made breaks brought to the text after the edit.
    void Follow(const TextBytes& text, const Edit& edit, Made& made) const;
    void Forget(std::uint64_t id);
    std::uint64_t NewId() { return ++lastId_; }

    std::vector<Page> pages_;
    // Every page from stepAt_ on starts stepStart_ later and has stepBefore_
    // more breaks before it than it says (modulo arithmetic: a shift back is
    // a large number), so typing costs nothing over the pages after it.
    std::size_t stepAt_ = 0;
    std::size_t stepStart_ = 0;
    std::size_t stepBefore_ = 0;
    std::size_t count_ = 0;
    std::size_t size_ = 0;
    std::uint64_t lastId_ = 0;
    mutable std::vector<Made> made_;
    mutable std::uint64_t uses_ = 0;
};

} // namespace textmodel
