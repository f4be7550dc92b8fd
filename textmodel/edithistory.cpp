#include "textmodel/edithistory.h"

#include "os/room.h"

#include <cstdint>
#include <cstring>

namespace textmodel {

namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// `front` and then `back` in one block, with room to grow on.
Block Joined(std::string_view front, std::string_view back) {
    const std::size_t size = front.size() + back.size();
    // Half as much again and 16 more: 10 bytes get room for 31, so later Deletes can append in
    // place.
    Block joined = MakeBlock(size + size / 2 + 16);
    if (!front.empty())
        std::memcpy(joined.data.get(), front.data(), front.size());
    if (!back.empty())
        std::memcpy(joined.data.get() + front.size(), back.data(), back.size());
    joined.size = size;
    return joined;
}

std::size_t Held(const Edit& edit) {
    return edit.away.capacity;
}

// Writing `n` bytes after a block's own: the pages past the one its bytes
// end in were never written, and are charged when they are.
void MakeSureOfPagesAfter(const Block& block, std::size_t n) {
    const std::uintptr_t unit = os::FaultUnit(block.capacity);
    const auto end = reinterpret_cast<std::uintptr_t>(block.data.get()) + block.size;
    const std::uintptr_t written = (end + unit - 1) & ~(unit - 1);
    const std::uintptr_t after = (end + n + unit - 1) & ~(unit - 1);
    if (after > written)
        os::MakeSureOfPages(after - written);
}

} // namespace

// A step more: a deque's block of steps now and then, and its map of blocks
// growing as the steps do.
void EditHistory::MakeSureOfRoomForAStep(const std::deque<Edit>& steps) {
    os::MakeSureOfRoom(512 + sizeof(Edit) + steps.size() * 2);
}

namespace {} // namespace

void EditHistory::Record(Edit edit, Kind kind, char typed) {
    for (const Edit& step : redo_)
        bytes_ -= Held(step);
    redo_.clear();
    try {
        if (open_ && kind == lastKind_ && !undo_.empty()) {
            Edit& last = undo_.back();
            if (kind == Kind::Typing && edit.away.size == 0) {
                // A word and the spaces after it are one step; the next word
                // is not.
                const bool newWord = IsSpace(lastTyped_) && !IsSpace(typed);
                if (last.offset + last.here == edit.offset && !newWord) {
                    last.here += edit.here;
                    lastTyped_ = typed;
                    return;
                }
            } else if (kind == Kind::Backspace && edit.here == 0 && last.here == 0 &&
                       edit.offset + edit.away.size == last.offset) {
                Block joined = Joined(edit.away.View(), last.away.View());
                bytes_ += joined.capacity - Held(last);
                last.offset = edit.offset;
                last.away = std::move(joined);
                return;
            } else if (kind == Kind::Delete && edit.here == 0 && last.here == 0 &&
                       edit.offset == last.offset) {
                if (last.away.capacity - last.away.size >= edit.away.size) {
                    MakeSureOfPagesAfter(last.away, edit.away.size);
                    std::memcpy(last.away.data.get() + last.away.size, edit.away.data.get(),
                                edit.away.size);
                    last.away.size += edit.away.size;
                } else {
                    Block joined = Joined(last.away.View(), edit.away.View());
                    bytes_ += joined.capacity - Held(last);
                    last.away = std::move(joined);
                }
                return;
            }
        }
        MakeSureOfRoomForAStep(undo_);
        bytes_ += Held(edit);
        undo_.push_back(std::move(edit));
    } catch (...) {
        Clear();
        throw;
    }
    open_ = kind != Kind::Other;
    lastKind_ = kind;
    lastTyped_ = typed;
}

void EditHistory::Clear() {
    undo_.clear();
    redo_.clear();
    bytes_ = 0;
    open_ = false;
}

bool EditHistory::DropOldest() {
    // Steps are taken from the back, so the front is the farthest. One may hold no bytes, so true
    // does not mean bytes_ fell.
    if (!redo_.empty()) {
        bytes_ -= Held(redo_.front());
        redo_.pop_front();
        return true;
    }
    if (undo_.empty())
        return false;
    bytes_ -= Held(undo_.front());
    undo_.pop_front();
    if (undo_.empty())
        open_ = false;
    return true;
}

} // namespace textmodel
