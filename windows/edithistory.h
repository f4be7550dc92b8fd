// Undo and redo of the text area's edits. Typing is grouped into words, so
// Undo takes back a word at a time; a run of Backspaces, or of Deletes, is
// one step; every other edit is a step of its own.
//
// A step keeps only the bytes that are not in the text now: taking it back
// or bringing it again swaps them with the bytes that are, so the history
// holds one copy of each change, not two.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace windows {

struct Edit {
    std::size_t offset = 0;
    std::string away;     // the bytes the text does not hold now
    std::size_t here = 0; // how many bytes at offset stand in their place
};

class EditHistory {
public:
    enum class Kind { Typing, Backspace, Delete, Other };

    // Records an edit that was just made and drops what Redo could have
    // brought. `typed` is the character typed, for Kind::Typing.
    void Record(Edit edit, Kind kind, char typed = 0);
    // The next edit starts a step of its own, even typing.
    void Seal() { open_ = false; }
    void Clear();

    bool CanUndo() const { return !undo_.empty(); }
    bool CanRedo() const { return !redo_.empty(); }
    // The step Undo (or Redo) would take; the caller swaps its bytes with
    // the text's, then calls Undone (Redone) to move it to the other side.
    Edit& NextUndo() { return undo_.back(); }
    Edit& NextRedo() { return redo_.back(); }
    void Undone();
    void Redone();

private:
    std::vector<Edit> undo_;
    std::vector<Edit> redo_;
    bool open_ = false; // the last step is typing or deleting that may go on
    Kind lastKind_ = Kind::Other;
    char lastTyped_ = 0;
};

} // namespace windows
