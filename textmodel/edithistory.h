// Undo and redo of the text's edits. Typing is grouped into words, so Undo
// takes back a word at a time; a run of Backspaces, or of Deletes, is one
// step; every other edit is a step of its own.
//
// A step keeps only the bytes that are not in the text now: taking it back
// or bringing it again swaps them with the bytes that are, so the history
// holds one copy of each change, not two. Its bytes are counted, and when
// memory runs short the oldest steps go first.
#pragma once

#include "textmodel/block.h"
#include "textmodel/pieces.h"

#include <cstddef>
#include <deque>
#include <memory>
#include <string_view>

namespace textmodel {

// A change of the whole text whose other side can be made again from this
// one, so a step of it keeps no bytes at all (a message is its text
// encrypted; the text is the message decrypted).
class Remake {
public:
    virtual ~Remake() = default;
    // The text before the change, made from the text after it, and back.
    virtual Block Back(const Pieces& after) const = 0;
    virtual Block Forth(const Pieces& before) const = 0;
};

struct Edit {
    std::size_t offset = 0;
    Block away;           // the bytes the text does not hold now
    std::size_t here = 0; // how many bytes at offset stand in their place
    // Instead of `away`: the other side is made again; `forth` says which
    // way the next swap goes.
    std::shared_ptr<const Remake> remake;
    bool forth = false;
};

class EditHistory {
public:
    enum class Kind { Typing, Backspace, Delete, Other };

    // Records an edit that was just made and drops what Redo could have
    // brought. `typed` is the character typed, for Kind::Typing. Throws
    // std::bad_alloc when a step cannot be added; the history is then empty.
    void Record(Edit edit, Kind kind, char typed = 0);
    // The next edit starts a step of its own, even typing.
    void Seal() { open_ = false; }
    void Clear();

    bool CanUndo() const { return !undo_.empty(); }
    bool CanRedo() const { return !redo_.empty(); }
    // Takes the next step back (or again): `swap(Edit&)` exchanges its bytes
    // with the text's, and the step moves to the other side. When swap
    // throws, nothing moves.
    template <class Swap> void Undo(Swap&& swap) { Move(undo_, redo_, swap); }
    template <class Swap> void Redo(Swap&& swap) { Move(redo_, undo_, swap); }

    // The bytes all steps hold.
    std::size_t Bytes() const { return bytes_; }
    // Forgets the oldest step there is (Redo's farthest first, then Undo's
    // oldest), to make room; false when there is none.
    bool DropOldest();

private:
    static void MakeSureOfRoomForAStep(const std::deque<Edit>& steps);
    template <class Swap> void Move(std::deque<Edit>& from, std::deque<Edit>& to, Swap& swap) {
        MakeSureOfRoomForAStep(to);
        Edit& step = from.back();
        const std::size_t held = step.away.capacity;
        swap(step);
        bytes_ = bytes_ - held + step.away.capacity;
        open_ = false;
        try {
            to.push_back(std::move(step));
        } catch (...) {
            Clear(); // the text is right; only its history is lost
            throw;
        }
        from.pop_back();
    }

    std::deque<Edit> undo_;
    std::deque<Edit> redo_;
    std::size_t bytes_ = 0;
    bool open_ = false; // the last step is typing or deleting that may go on
    Kind lastKind_ = Kind::Other;
    char lastTyped_ = 0;
};

} // namespace textmodel
