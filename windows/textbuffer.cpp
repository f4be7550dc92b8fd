/*
 * Keeps a text as bytes in one array with a movable gap, beside a sorted index of its CR LF pairs.
 * An edit brings the gap to the place of change, widens it over the deleted bytes and fills it
 * from the front, so bytes away from the edit mostly stay put. Reading goes by contiguous pieces,
 * at most one on either side of the gap. The index holds text offsets, not array positions, so
 * moving the gap leaves it valid, while an edit must rescan its surroundings and shift the later
 * entries.
 */
#include "windows/textbuffer.h"

#include "os/room.h"

#include <algorithm>
#include <cstring>

namespace windows {

namespace {

// memmove, also for an empty range whose pointers may be null.
void MoveBytes(char* to, const char* from, std::size_t n) {
    if (n > 0)
        std::memmove(to, from, n);
}

constexpr std::size_t MinimumGap = 4096;

} // namespace

std::string TextBuffer::Copy(std::size_t from, std::size_t to) const {
    to = std::min(to, Size());
    if (from >= to)
        return {};
    os::MakeSureOfRoom(to - from); // a copy of a large text is large too
    std::string out;
    out.reserve(to - from);
    // Takes at most two rounds: the bytes before the gap, then those after it.
    while (from < to) {
        const std::string_view piece = PieceAt(from);
        const std::size_t n = std::min(piece.size(), to - from);
        out.append(piece.data(), n);
        from += n;
    }
    return out;
}

std::string_view TextBuffer::PieceAt(std::size_t offset) const {
    if (offset < gapStart_)
        return {data_.data() + offset, gapStart_ - offset};
    // Past the gap, array positions run ahead of text offsets by the gap's width. With the gap at
    // 5 to 9, offset 5 is stored at 9.
    const std::size_t stored = offset + (gapEnd_ - gapStart_);
    if (stored >= data_.size())
        return {};
    return {data_.data() + stored, data_.size() - stored};
}

void TextBuffer::IndexBreaks(std::size_t from, std::size_t to,
                             std::vector<std::size_t>& out) const {
    const std::size_t size = Size();
    // The last byte can't start a pair, and stopping before it keeps the look at the following
    // byte within the text.
    to = std::min(to, size > 0 ? size - 1 : 0);
    for (std::size_t i = from; i < to;) {
        const std::string_view piece = PieceAt(i);
        const std::size_t n = std::min(piece.size(), to - i);
        const char* p = piece.data();
        const char* end = p + n;
        while ((p = static_cast<const char*>(
                    std::memchr(p, '\r', static_cast<std::size_t>(end - p))))) {
            const std::size_t at = i + static_cast<std::size_t>(p - piece.data());
            // Read through At, since the LF may lie across the gap from its CR.
            if (At(at + 1) == '\n')
                out.push_back(at);
            ++p;
        }
        i += n;
    }
}

void TextBuffer::Assign(std::string_view bytes) {
    bytes = bytes.substr(0, bytes.find('\0'));
    const std::size_t gap = std::max(MinimumGap, bytes.size() / 16);
    os::MakeSureOfRoom(bytes.size() + gap + bytes.size() / 8);
    std::vector<char> data(bytes.size() + gap);
    MoveBytes(data.data(), bytes.data(), bytes.size());
    // Built aside and moved in at the end, so a failed allocation leaves the old text whole.
    TextBuffer fresh;
    fresh.data_ = std::move(data);
    fresh.gapStart_ = bytes.size();
    fresh.gapEnd_ = fresh.data_.size();
    fresh.IndexBreaks(0, bytes.size(), fresh.breaks_);
    *this = std::move(fresh);
}

void TextBuffer::Reserve(std::size_t extra) {
    if (gapEnd_ - gapStart_ >= extra)
        return;
    const std::size_t size = Size();
    // Growing by a quarter of the text keeps reallocations rare: at 100000 bytes, one more byte
    // needed gives a gap of 25000.
    const std::size_t gap = std::max({MinimumGap, extra + MinimumGap, size / 4});
    os::MakeSureOfRoom(size + gap);
    std::vector<char> data(size + gap);
    MoveBytes(data.data(), data_.data(), gapStart_);
    const std::size_t tail = data_.size() - gapEnd_;
    // The tail goes to the very end of the new array, so all the added space joins the gap and
    // gapStart_ stays right.
    MoveBytes(data.data() + data.size() - tail, data_.data() + gapEnd_, tail);
    data_ = std::move(data);
    gapEnd_ = data_.size() - tail;
}

void TextBuffer::MoveGap(std::size_t offset) {
    if (offset < gapStart_) {
        const std::size_t n = gapStart_ - offset;
        // The ranges overlap when the distance exceeds the gap's width, hence a move rather than a
        // copy.
        MoveBytes(data_.data() + gapEnd_ - n, data_.data() + offset, n);
        gapStart_ -= n;
        gapEnd_ -= n;
    } else if (offset > gapStart_) {
        const std::size_t n = offset - gapStart_;
        MoveBytes(data_.data() + gapStart_, data_.data() + gapEnd_, n);
        gapStart_ += n;
        gapEnd_ += n;
    }
}

void TextBuffer::Replace(std::size_t offset, std::size_t removed, std::string_view inserted) {
    offset = std::min(offset, Size());
    removed = std::min(removed, Size() - offset);
    inserted = inserted.substr(0, inserted.find('\0'));
    // Everything that can fail comes first.
    Reserve(inserted.size() > removed ? inserted.size() - removed : 0);
    std::vector<std::size_t> added;
    // Room for the insertion at the end, as pairs take two bytes each.
    breaks_.reserve(breaks_.size() + inserted.size() / 2 + 2);

    // A break that starts one before the change may lose its LF; one right
    // after it may gain a CR: both are looked at again.
    const std::size_t first = offset > 0 ? offset - 1 : 0;
    auto low = std::lower_bound(breaks_.begin(), breaks_.end(), first);
    auto high = std::upper_bound(low, breaks_.end(), offset + removed);
    // Signed, because a net deletion moves later breaks back.
    const std::ptrdiff_t shift =
        static_cast<std::ptrdiff_t>(inserted.size()) - static_cast<std::ptrdiff_t>(removed);

    MoveGap(offset);
    gapEnd_ += removed;
    MoveBytes(data_.data() + gapStart_, inserted.data(), inserted.size());
    gapStart_ += inserted.size();

    // Covers in the new text what low to high covered in the old. Inserting "x" at 2 in "a\r\nb"
    // drops the break at 1, and the rescan from 1 finds none.
    IndexBreaks(first, offset + inserted.size() + 1, added);
    for (auto it = high; it != breaks_.end(); ++it)
        *it = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(*it) + shift);
    const auto at = breaks_.erase(low, high);
    breaks_.insert(at, added.begin(), added.end());
}

std::size_t TextBuffer::LineOf(std::size_t offset) const {
    // Line k holds the offsets up to and including its break's two bytes.
    const auto it = std::lower_bound(breaks_.begin(), breaks_.end(), offset,
                                     [](std::size_t cr, std::size_t at) { return cr + 2 <= at; });
    // The count of breaks that end at or before the offset is the line number. In "ab\r\ncd",
    // offset 3 (the LF) gives 0 and offset 4 gives 1.
    return static_cast<std::size_t>(it - breaks_.begin());
}

} // namespace windows
