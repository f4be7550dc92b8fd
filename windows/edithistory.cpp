/*
 * Record either folds an edit into the newest undo step or pushes a new one; Undone and Redone
 * move the newest step to the other stack once the caller has swapped its bytes. Folding needs an
 * open step of the same kind, and undoing, redoing or clearing closes it.
 */
#include "windows/edithistory.h"

namespace windows {

namespace {
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
} // namespace

void EditHistory::Record(Edit edit, Kind kind, char typed) {
    redo_.clear();
    if (open_ && kind == lastKind_ && !undo_.empty()) {
        Edit& last = undo_.back();
        if (kind == Kind::Typing && edit.away.empty()) {
            // A word and the spaces after it are one step; the next word is not.
            const bool newWord = IsSpace(lastTyped_) && !IsSpace(typed);
            // Typing joins only right behind the step's own bytes: with offset 5 and here 3, the
            // next character must come at 8.
            if (last.offset + last.here == edit.offset && !newWord) {
                last.here += edit.here;
                lastTyped_ = typed;
                return;
            }
        } else if (kind == Kind::Backspace && edit.here == 0 && last.here == 0 &&
                   edit.offset + edit.away.size() == last.offset) {
            last.offset = edit.offset;
            // Backspace eats leftwards, so the byte removed last goes in front.
            last.away.insert(0, edit.away);
            return;
        } else if (kind == Kind::Delete && edit.here == 0 && last.here == 0 &&
                   edit.offset == last.offset) {
            last.away += edit.away;
            return;
        }
    }
    undo_.push_back(std::move(edit));
    open_ = kind != Kind::Other;
    lastKind_ = kind;
    lastTyped_ = typed;
}

void EditHistory::Clear() {
    undo_.clear();
    redo_.clear();
    open_ = false;
}

void EditHistory::Undone() {
    open_ = false;
    redo_.push_back(std::move(undo_.back()));
    undo_.pop_back();
}

void EditHistory::Redone() {
    open_ = false;
    undo_.push_back(std::move(redo_.back()));
    redo_.pop_back();
}

} // namespace windows
