#include "textmodel/lineindex.h"

#include "os/room.h"
#include "textmodel/crlf.h"
#include "textmodel/slices.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace textmodel {

std::size_t OffsetIndex::LowerBound(std::size_t offset) const {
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

void OffsetIndex::StepTo(std::size_t index) {
    if (step_ == 0) {
        stepAt_ = index;
        return;
    }
    const std::size_t count = Count();
    if (index >= stepAt_) {
        for (std::size_t i = stepAt_; i < index; ++i)
            offsets_.Ref(i) += step_;
    } else if (stepAt_ - index <= count / 8 + 64) {
        for (std::size_t i = index; i < stepAt_; ++i)
            offsets_.Ref(i) -= step_;
    } else {
        // Far back: the shift is made whole and a new one starts here.
        for (std::size_t i = stepAt_; i < count; ++i)
            offsets_.Ref(i) += step_;
        step_ = 0;
    }
    stepAt_ = index;
}

void OffsetIndex::Replace(std::size_t low, std::size_t high, std::span<const std::size_t> added,
                          std::ptrdiff_t shift) {
    StepTo(high);
    step_ += static_cast<std::size_t>(shift);
    offsets_.Replace(low, high - low, added);
    stepAt_ = low + added.size();
}

void OffsetIndex::Clear() {
    offsets_.Clear();
    stepAt_ = step_ = 0;
}

void OffsetIndex::Release() {
    offsets_.Release();
    stepAt_ = step_ = 0;
}

namespace {

PageSizes sizes;

// What a slice of the text holds: its breaks (those whose CR stands in it)
// and where a byte 0 stops the text, if one does (SIZE_MAX if not).
struct SliceCount {
    std::size_t breaks = 0;
    std::size_t stop = SIZE_MAX;
};

// The bytes of [from, to) and the one after, whose LF may end the slice's
// last CR. A pair across two pieces is the one the pieces' counts miss.
SliceCount CountSlice(const TextBytes& text, std::size_t from, std::size_t to, bool nul) {
    SliceCount counted;
    if (from >= to)
        return counted;
    std::size_t at = from;
    char before = 0;
    for (std::string_view piece : text.Of(from, std::min(to + 1, text.Size()))) {
        if (piece.empty())
            continue;
        if (nul) {
            const Counted c = CountUntilNul(piece);
            counted.breaks += c.pairs + (before == '\r' && c.size > 0 && piece[0] == '\n');
            if (c.size < piece.size()) {
                counted.stop = at + c.size;
                return counted;
            }
        } else {
            counted.breaks += CountCrLf(piece) + (before == '\r' && piece[0] == '\n');
        }
        before = piece.back();
        at += piece.size();
    }
    return counted;
}

// Calls found(cr) for every break whose CR stands in [from, to), in order.
template <class Found>
void ForEachBreak(const TextBytes& text, std::size_t from, std::size_t to, Found&& found) {
    if (from >= to)
        return;
    std::size_t at = from;
    char before = 0;
    for (std::string_view piece : text.Of(from, std::min(to + 1, text.Size()))) {
        if (piece.empty())
            continue;
        if (before == '\r' && piece[0] == '\n')
            found(at - 1);
        ForEachCrLf(piece, [&](std::size_t i) {
            if (at + i < to)
                found(at + i);
        });
        before = piece.back();
        at += piece.size();
    }
}

std::size_t BreaksIn(const TextBytes& text, std::size_t from, std::size_t to) {
    return CountSlice(text, from, to, false).breaks;
}

// The most pages a slice of `bytes` can be cut into.
std::size_t CutsOfSlice(std::size_t bytes) {
    return (bytes / 2 + 1) / sizes.breaks + 2;
}

// The slices [from, to) is cut in: of about the page's size each, none
// much shorter than the others.
std::size_t SliceOf(std::size_t bytes) {
    const std::size_t count = std::max<std::size_t>(1, (bytes + sizes.bytes - 1) / sizes.bytes);
    return (bytes + count - 1) / count;
}

// Room for a cut of `bytes`: each slice's cuts, behind a head that says
// how many there are and where a byte 0 stopped it.
void RoomToCut(std::size_t bytes, std::vector<LineIndex::Cut>& cuts,
               std::vector<LineIndex::Cut>& scratch) {
    if (bytes == 0)
        return;
    const std::size_t slice = SliceOf(bytes);
    const std::size_t slices = (bytes + slice - 1) / slice;
    const std::size_t each = CutsOfSlice(slice);
    os::MakeSureOfRoom((slices * (each + 1) + slices * each) * sizeof(LineIndex::Cut));
    scratch.reserve(slices * (each + 1));
    cuts.reserve(slices * each);
}

// [from, to) of the text cut into pages, each slice on its own (several at
// once when there are many), `cuts` and `scratch` having their room.
// Returns where a byte 0 stopped the text (`to` if none did).
std::size_t CutText(const TextBytes& text, std::size_t from, std::size_t to, bool nul,
                    std::vector<LineIndex::Cut>& cuts, std::vector<LineIndex::Cut>& scratch) {
    cuts.clear();
    scratch.clear();
    if (from >= to)
        return to;
    const std::size_t bytes = to - from;
    const std::size_t slice = SliceOf(bytes);
    const std::size_t slices = (bytes + slice - 1) / slice;
    const std::size_t each = CutsOfSlice(slice);
    assert(scratch.capacity() >= slices * (each + 1));
    scratch.resize(slices * (each + 1));
    const auto cutSlice = [&](std::size_t i, std::size_t low, std::size_t high) {
        LineIndex::Cut* head = &scratch[i * (each + 1)];
        LineIndex::Cut* out = head + 1;
        low += from;
        high += from;
        const SliceCount counted = CountSlice(text, low, high, nul);
        const std::size_t end = std::min(high, counted.stop);
        std::size_t made = 0;
        out[made++] = {low, counted.breaks};
        if (counted.breaks > sizes.breaks) {
            // Too many for one page: a new one from every `breaks`-th on.
            std::size_t seen = 0;
            out[0].breaks = 0;
            ForEachBreak(text, low, end, [&](std::size_t cr) {
                if (out[made - 1].breaks == sizes.breaks)
                    out[made++] = {cr, 0};
                ++out[made - 1].breaks;
                ++seen;
            });
            assert(seen == counted.breaks);
        }
        *head = {made, counted.stop};
    };
    if (bytes >= sizes.threaded)
        ForSlices(bytes, slice, cutSlice);
    else
        for (std::size_t i = 0; i < slices; ++i)
            cutSlice(i, i * slice, std::min(bytes, (i + 1) * slice));
    std::size_t stop = to;
    for (std::size_t i = 0; i < slices && stop == to; ++i) {
        const LineIndex::Cut* head = &scratch[i * (each + 1)];
        stop = std::min(to, head->breaks);
        for (std::size_t k = 1; k <= head->start; ++k)
            if (head[k].start < stop)
                cuts.push_back(head[k]);
    }
    return stop;
}

} // namespace

void LineIndex::UsePageSizes(const PageSizes& with) {
    sizes = with;
}

const PageSizes& LineIndex::Sizes() {
    return sizes;
}

LineIndex LineIndex::WithoutBreaks(std::size_t size) {
    LineIndex index;
    index.size_ = size;
    if (size == 0)
        return index;
    const std::size_t count = (size + sizes.bytes - 1) / sizes.bytes;
    os::MakeSureOfRoom(count * sizeof(Page));
    index.pages_.reserve(count);
    for (std::size_t at = 0; at < size; at += sizes.bytes)
        index.pages_.push_back({at, 0, index.NewId()});
    return index;
}

LineIndex LineIndex::OfText(const TextBytes& text, bool nul, std::size_t& size) {
    LineIndex index;
    std::vector<Cut> cuts, scratch;
    RoomToCut(text.Size(), cuts, scratch);
    size = CutText(text, 0, text.Size(), nul, cuts, scratch);
    scratch = {};
    os::MakeSureOfRoom(cuts.size() * sizeof(Page));
    index.pages_.reserve(cuts.size());
    for (const Cut& cut : cuts) {
        index.pages_.push_back({cut.start, index.count_, index.NewId()});
        index.count_ += cut.breaks;
    }
    index.size_ = size;
    return index;
}

std::size_t LineIndex::PageOfOffset(std::size_t offset) const {
    // The last page that starts at or before `offset`.
    std::size_t low = 0, high = pages_.size();
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (Start(middle) <= offset)
            low = middle + 1;
        else
            high = middle;
    }
    return low - 1;
}

std::size_t LineIndex::PageOfBreak(std::size_t i) const {
    // The last page with at most `i` breaks before it.
    std::size_t low = 0, high = pages_.size();
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (Before(middle) <= i)
            low = middle + 1;
        else
            high = middle;
    }
    return low - 1;
}

const std::vector<std::uint32_t>& LineIndex::MadeOf(const TextBytes& text, std::size_t p) const {
    const Page& page = pages_[p];
    if (Made* made = Find(page.id)) {
        made->used = ++uses_;
        return made->breaks;
    }
    // Made now: its memory asked for first, the least used made pages
    // forgotten while the kept ones would hold too many breaks.
    constexpr std::size_t MostMade = 16;
    const std::size_t breaks = PageBreaks(p);
    os::MakeSureOfRoom(breaks * sizeof(std::uint32_t) + (MostMade + 1) * sizeof(Made));
    made_.reserve(MostMade + 1);
    std::size_t kept = breaks;
    for (const Made& made : made_)
        kept += made.breaks.size();
    while (!made_.empty() && (kept > sizes.keptBreaks || made_.size() >= MostMade)) {
        const auto least =
            std::min_element(made_.begin(), made_.end(),
                             [](const Made& a, const Made& b) { return a.used < b.used; });
        kept -= least->breaks.size();
        made_.erase(least);
    }
    Made made;
    made.id = page.id;
    made.used = ++uses_;
    made.breaks.reserve(breaks);
    const std::size_t start = Start(p);
    ForEachBreak(text, start, PageEnd(p), [&](std::size_t cr) {
        made.breaks.push_back(static_cast<std::uint32_t>(cr - start));
    });
    assert(made.breaks.size() == breaks);
    made_.push_back(std::move(made));
    return made_.back().breaks;
}

void LineIndex::Forget(std::uint64_t id) {
    for (auto it = made_.begin(); it != made_.end(); ++it)
        if (it->id == id) {
            made_.erase(it);
            return;
        }
}

std::size_t LineIndex::MadeBreaks() const {
    std::size_t breaks = 0;
    for (const Made& made : made_)
        breaks += made.breaks.size();
    return breaks;
}

std::size_t LineIndex::At(const TextBytes& text, std::size_t i) const {
    if (i >= count_)
        return size_;
    const std::size_t p = PageOfBreak(i);
    return Start(p) + MadeOf(text, p)[i - Before(p)];
}

std::size_t LineIndex::LowerBound(const TextBytes& text, std::size_t offset) const {
    if (count_ == 0 || offset >= size_)
        return count_;
    const std::size_t p = PageOfOffset(offset);
    if (PageBreaks(p) == 0)
        return Before(p);
    const std::vector<std::uint32_t>& made = MadeOf(text, p);
    const auto at = static_cast<std::uint32_t>(offset - Start(p));
    return Before(p) +
           static_cast<std::size_t>(std::lower_bound(made.begin(), made.end(), at) - made.begin());
}

LineIndex::Made* LineIndex::Find(std::uint64_t id) const {
    for (Made& made : made_)
        if (made.id == id)
            return &made;
    return nullptr;
}

void LineIndex::Prepare(const TextBytes& text, std::size_t offset, std::size_t removed,
                        std::string_view inserted, Edit& edit) {
    const std::size_t end = offset + removed;
    const std::size_t n = inserted.size();
    edit.shift = static_cast<std::ptrdiff_t>(n) - static_cast<std::ptrdiff_t>(removed);
    edit.cut = false;
    edit.keep = 0;
    // The breaks that may change are those whose CR stands in [lo, end):
    // the one before the edit may lose or gain its LF, the removed ones go.
    const std::size_t lo = offset > 0 ? offset - 1 : 0;
    edit.lo = lo;
    edit.end = end;
    edit.newEnd = offset + n;
    // The bytes on either side of the edit.
    const char prior = offset > 0 ? text.Of(lo, offset)[0][0] : 0;
    const std::string_view next = end < text.Size() ? text.Of(end, end + 1)[0] : std::string_view();
    std::size_t gone = 0;
    if (pages_.empty()) {
        edit.first = edit.last = 0;
        edit.start = 0;
        edit.was = 0;
    } else {
        edit.first = PageOfOffset(lo);
        edit.last = PageOfOffset(removed > 0 ? end - 1 : lo) + 1;
        edit.start = Start(edit.first);
        edit.was = (edit.last < pages_.size() ? Before(edit.last) : count_) - Before(edit.first);
        // Pages wholly removed are not read again.
        if (removed == 0) {
            gone = prior == '\r' && next == "\n";
        } else if (edit.last - edit.first == 1) {
            gone = BreaksIn(text, lo, end);
        } else {
            gone =
                BreaksIn(text, lo, PageEnd(edit.first)) + BreaksIn(text, Start(edit.last - 1), end);
            for (std::size_t p = edit.first + 1; p + 1 < edit.last; ++p)
                gone += PageBreaks(p);
        }
    }
    const std::size_t oldEnd = edit.last > 0 ? PageEnd(edit.last - 1) : 0;
    // The breaks [lo, offset + n) holds after the edit: in the byte before,
    // what comes, and the byte after, whose LF may end a CR that came.
    std::size_t made = 0;
    char before = prior;
    for (std::string_view piece : {inserted, next}) {
        if (piece.empty())
            continue;
        made += CountCrLf(piece) + (before == '\r' && piece[0] == '\n');
        before = piece.back();
    }
    edit.made = made;
    edit.breaks = edit.was - gone + made;
    edit.bytes = oldEnd - edit.start - removed + n;

    std::size_t pages = 1;
    if (edit.bytes == 0) {
        pages = 0;
    } else if (edit.bytes <= sizes.mostBytes && edit.breaks <= sizes.mostBreaks) {
        if (edit.last - edit.first == 1)
            edit.keep = pages_[edit.first].id;
        // A page left short joins a neighbour that has room.
        const auto bytesOf = [&](std::size_t p) { return PageEnd(p) - Start(p); };
        if (edit.bytes < sizes.bytes / 4 && edit.first > 0 &&
            edit.bytes + bytesOf(edit.first - 1) <= sizes.bytes &&
            edit.breaks + PageBreaks(edit.first - 1) <= sizes.breaks) {
            --edit.first;
            edit.start = Start(edit.first);
            edit.bytes += bytesOf(edit.first);
            edit.breaks += PageBreaks(edit.first);
            edit.was += PageBreaks(edit.first);
            edit.keep = 0;
        }
        if (edit.bytes < sizes.bytes / 4 && edit.last < pages_.size() &&
            edit.bytes + bytesOf(edit.last) <= sizes.bytes &&
            edit.breaks + PageBreaks(edit.last) <= sizes.breaks) {
            edit.bytes += bytesOf(edit.last);
            edit.breaks += PageBreaks(edit.last);
            edit.was += PageBreaks(edit.last);
            ++edit.last;
            edit.keep = 0;
        }
        // A page that stays is followed in its made breaks, when they are.
        if (Made* kept = Find(edit.keep); kept && kept->breaks.capacity() < edit.breaks) {
            const std::size_t capacity = std::max(edit.breaks, kept->breaks.size() * 5 / 4);
            os::MakeSureOfRoom((capacity - kept->breaks.capacity()) * sizeof(std::uint32_t));
            kept->breaks.reserve(capacity);
        }
    } else {
        edit.cut = true;
        RoomToCut(edit.bytes, edit.cuts, edit.scratch);
        pages = edit.cuts.capacity();
    }
    const std::size_t need = pages_.size() - (edit.last - edit.first) + pages;
    if (need > pages_.capacity()) {
        const std::size_t capacity = std::max(need, pages_.size() + pages_.size() / 2 + 4);
        os::MakeSureOfRoom(capacity * sizeof(Page));
        pages_.reserve(capacity);
    }
}

void LineIndex::Follow(const TextBytes& text, const Edit& edit, Made& made) const {
    std::vector<std::uint32_t>& breaks = made.breaks;
    const std::size_t start = edit.start;
    const auto rel = [&](std::size_t at) { return static_cast<std::uint32_t>(at - start); };
    const auto low = static_cast<std::size_t>(
        std::lower_bound(breaks.begin(), breaks.end(), rel(edit.lo)) - breaks.begin());
    const auto high =
        static_cast<std::size_t>(std::lower_bound(breaks.begin() + static_cast<std::ptrdiff_t>(low),
                                                  breaks.end(), rel(edit.end)) -
                                 breaks.begin());
    const std::size_t tail = breaks.size() - high;
    const std::size_t size = low + edit.made + tail;
    assert(size <= breaks.capacity());
    if (size > breaks.size())
        breaks.resize(size);
    std::uint32_t* data = breaks.data();
    std::memmove(data + low + edit.made, data + high, tail * sizeof(std::uint32_t));
    if (size < breaks.size())
        breaks.resize(size);
    const auto shift = static_cast<std::uint32_t>(edit.shift);
    for (std::size_t i = low + edit.made; i < size; ++i)
        data[i] += shift;
    std::size_t k = low;
    ForEachBreak(text, edit.lo, edit.newEnd, [&](std::size_t cr) { data[k++] = rel(cr); });
    assert(k == low + edit.made);
}

void LineIndex::Apply(const TextBytes& text, Edit& edit) {
    if (edit.keep != 0) {
        // The page stays, its made breaks (if any) followed.
        if (Made* made = Find(edit.keep)) {
            if (made->breaks.capacity() >= edit.breaks)
                Follow(text, edit, *made);
            else
                Forget(edit.keep);
        }
    } else {
        for (std::size_t p = edit.first; p < edit.last; ++p)
            Forget(pages_[p].id);
    }
    const std::size_t before = edit.first < pages_.size() ? Before(edit.first) : count_;
    // The pages after the edit are the ones the pending shift starts at.
    StepTo(edit.last);
    if (edit.cut) {
        [[maybe_unused]] const std::size_t stop =
            CutText(text, edit.start, edit.start + edit.bytes, false, edit.cuts, edit.scratch);
        assert(stop == edit.start + edit.bytes);
    } else {
        edit.cuts.clear();
    }
    const bool one = !edit.cut && edit.bytes > 0;
    const std::size_t made = one ? 1 : edit.cuts.size();
    // The pages in place of [first, last): the room was had in Prepare.
    const auto at = [&](std::size_t p) { return pages_.begin() + static_cast<std::ptrdiff_t>(p); };
    const std::size_t was = edit.last - edit.first;
    if (made > was)
        pages_.insert(at(edit.last), made - was, Page{});
    else if (made < was)
        pages_.erase(at(edit.first + made), at(edit.last));
    std::size_t running = before;
    for (std::size_t k = 0; k < made; ++k) {
        const Cut cut = one ? Cut{edit.start, edit.breaks} : edit.cuts[k];
        pages_[edit.first + k] = {cut.start, running, edit.keep != 0 ? edit.keep : NewId()};
        running += cut.breaks;
    }
    assert(running - before == edit.breaks);
    const std::size_t change = edit.breaks - edit.was; // modulo arithmetic
    const auto shift = static_cast<std::size_t>(edit.shift);
    stepAt_ = edit.first + made;
    stepStart_ += shift;
    stepBefore_ += change;
    count_ += change;
    size_ += shift;
}

void LineIndex::StepTo(std::size_t p) {
    const auto add = [&](std::size_t from, std::size_t to, std::size_t start, std::size_t before) {
        for (std::size_t i = from; i < to; ++i) {
            pages_[i].start += start;
            pages_[i].before += before;
        }
    };
    if (stepStart_ == 0 && stepBefore_ == 0) {
        // Nothing pending.
    } else if (p >= stepAt_) {
        add(stepAt_, p, stepStart_, stepBefore_);
    } else if (stepAt_ - p <= pages_.size() / 8 + 64) {
        add(p, stepAt_, 0 - stepStart_, 0 - stepBefore_);
    } else {
        // Far back: the shift is made whole and a new one starts here.
        add(stepAt_, pages_.size(), stepStart_, stepBefore_);
        stepStart_ = stepBefore_ = 0;
    }
    stepAt_ = p;
}

void LineIndex::Clear() {
    stepAt_ = stepStart_ = stepBefore_ = 0;
    pages_.clear();
    made_.clear();
    count_ = size_ = 0;
}

} // namespace textmodel
