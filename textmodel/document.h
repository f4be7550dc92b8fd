// The text as a document of its own: its bytes and line index (a TextBuffer),
// its undo history and what is done when room runs short. The commands edit
// it directly; a view shows it and follows its changes as an observer.
#pragma once

#include "os/room.h"
#include "textmodel/block.h"
#include "textmodel/edithistory.h"
#include "textmodel/pieces.h"
#include "textmodel/textbuffer.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace textmodel {

// How the text changed.
enum class ChangeKind : std::uint8_t {
    Edit,  // a stretch replaced, a step of the history
    Undo,  // a step taken back
    Redo,  // a step brought again
    Whole, // the whole text replaced as one step Undo takes back
    Fresh, // the whole text replaced, the history started afresh
};

struct Change {
    std::size_t offset = 0;
    std::size_t removed = 0;
    std::size_t added = 0;
    ChangeKind kind = ChangeKind::Edit;
    bool operator==(const Change&) const = default;
};

// Told of every change of a document once the text has it (an edit already
// a step of the history); rows and the like that follow the bytes
// themselves listen to the text (TextObserver) instead.
class DocumentObserver {
public:
    // The text is about to change; it is still as it was.
    virtual void BeforeChange() {}
    virtual void Changed(const Change& change) = 0;

protected:
    ~DocumentObserver() = default;
};

class Document {
public:
    Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // Reading.
    const TextBuffer& Text() const { return buffer_; }
    std::size_t Size() const { return buffer_.Size(); }
    // The whole text where it is stored, in order, valid until it changes.
    textmodel::Pieces Pieces() const { return buffer_.Pieces(); }
    // The pieces of [from, to), in order.
    textmodel::Pieces PiecesOf(std::size_t from, std::size_t to) const {
        return buffer_.PiecesOf(from, to);
    }
    // A copy of a stretch (new memory: asked for first).
    std::string Copy(std::size_t from, std::size_t to) const { return buffer_.Copy(from, to); }
    std::string Bytes() const { return Copy(0, Size()); }
    // A copy of a stretch in a block of its own.
    Block CopyOf(std::size_t from, std::size_t to) const;
    // The pieces of [from, to) to `visit(std::string_view)`, in order.
    template <class Visit> void Read(std::size_t from, std::size_t to, Visit&& visit) const {
        buffer_.Read(from, to, visit);
    }
    std::size_t LineCount() const { return buffer_.LineCount(); }
    std::size_t LineOf(std::size_t offset) const { return buffer_.LineOf(offset); }
    std::size_t LineStart(std::size_t line) const { return buffer_.LineStart(line); }
    std::size_t LineEnd(std::size_t line) const { return buffer_.LineEnd(line); }
    bool InsideBreak(std::size_t offset) const { return buffer_.InsideBreak(offset); }

    // Edits. Each throws std::bad_alloc, with nothing changed, when there is
    // no room for it even after the oldest undo steps went.
    //
    // Replaces [from, to) with `bytes`, taken up to their first byte 0, as a
    // step of the history of this kind (typing grouped by words). No edit
    // splits a line break: an end inside one takes the whole break.
    void Replace(std::size_t from, std::size_t to, std::string_view bytes, EditHistory::Kind kind,
                 char typed = 0);
    // The same with at most `most` bytes that `fill` writes straight into
    // the text's storage, taken up to the first byte 0 among them: their
    // room is had first, and nothing changes when that or `fill` fails
    // (which may be called again, after undo steps went for room).
    void ReplaceFilled(std::size_t from, std::size_t to, std::size_t most, ByteFiller& fill,
                       EditHistory::Kind kind);
    // Replaces the whole text with `bytes`, taken up to their first byte 0;
    // `undoable` makes it one step Undo takes back, otherwise the history
    // starts afresh.
    void SetText(std::string_view bytes, bool undoable);
    // The same with bytes already in a block of their own, taken as the
    // text's storage without a copy (the room after them is kept for
    // typing). With `remake`, the step keeps no bytes: the old text is made
    // again from the new one.
    void Adopt(Block block, bool undoable, std::shared_ptr<const Remake> remake = nullptr);

    // The history.
    void Seal() { history_.Seal(); }
    bool CanUndo() const { return history_.CanUndo(); }
    bool CanRedo() const { return history_.CanRedo(); }
    void Undo();
    void Redo();

    // Runs a growth; when the machine cannot give what it needs, the oldest
    // steps of the history go and it is tried again, until there are none
    // (then std::bad_alloc goes on, with what was taken given back).
    template <class Grow> void WithRoom(Grow&& grow) {
        for (;;) {
            try {
                grow();
                return;
            } catch (const std::bad_alloc&) {
                const std::size_t held = history_.Bytes();
                bool dropped = false;
                while (history_.Bytes() > held / 2 && history_.DropOldest())
                    dropped = true;
                os::GiveBack();
                if (!dropped)
                    throw;
            }
        }
    }
    template <class Make> auto WithRoomFor(Make&& make) {
        decltype(make()) made;
        WithRoom([&] { made = make(); });
        return made;
    }

    // Observers are told in the order they came; each stays until removed.
    void AddObserver(DocumentObserver* observer) { observers_.push_back(observer); }
    void RemoveObserver(DocumentObserver* observer);
    // What follows the bytes themselves (rows laid out) listens to the
    // text: Text().AddObserver.

private:
    // Where an edit of [from, to) really runs: never inside a break.
    std::pair<std::size_t, std::size_t> Span(std::size_t from, std::size_t to) const;
    void Swap(Edit& edit, ChangeKind kind);
    void Before();
    void Tell(const Change& change);

    TextBuffer buffer_;
    EditHistory history_;
    std::vector<DocumentObserver*> observers_;
};

} // namespace textmodel
