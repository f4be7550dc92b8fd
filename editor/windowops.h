// What the commands need of the window system. The Qt main window implements
// it with real widgets; the tests implement it with a scripted fake.
//
// Texts cross this interface as bytes in the program's 8-bit code page, line
// breaks in the text area being CR LF. Calls never throw, except where said.
#pragma once

#include "editor/work.h"
#include "textmodel/block.h"
#include "textmodel/edithistory.h"
#include "textmodel/pieces.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace editor {

enum class Buttons { Ok, YesNo, YesNoCancel };
enum class Answer { Ok, Yes, No, Cancel };
// What long work is doing, for the window that shows its progress.
enum class WorkKind { Open, Save, Encrypt, Decrypt, Paste };

class WindowOperations : public WorkProgress {
public:
    ~WindowOperations() override = default;

    // The whole text of the text area where it is stored, in order: read in
    // place, so that saving it takes no memory. Valid until the text changes.
    virtual textmodel::Pieces MemoPieces() const = 0;
    // A copy of the whole text, for what is small or must outlive a change.
    std::string MemoText() const {
        const textmodel::Pieces pieces = MemoPieces();
        std::string text;
        text.reserve(pieces.Size());
        for (const std::string_view piece : pieces)
            text.append(piece);
        return text;
    }
    // Replaces the whole text, taking it only up to its first byte 0, and starts
    // a fresh undo history. Does not count as a user's edit.
    virtual void SetMemoText(std::string_view text) = 0;
    // As SetMemoText, but as one edit that the text area's Undo takes back.
    virtual void ReplaceMemoText(std::string_view text) = 0;
    // As SetMemoText (or ReplaceMemoText when `undoable`), the bytes already
    // in a block of their own, which becomes the text area's storage without
    // a copy; the room after them is kept for typing.
    virtual void TakeMemoText(textmodel::Block block, bool undoable) = 0;
    // As TakeMemoText as one edit, the step Undo takes back keeping nothing
    // but the way to make the old text again from the new one.
    virtual void RemakeMemoText(textmodel::Block block,
                                std::shared_ptr<const textmodel::Remake> remake) = 0;

    // The text area's clipboard commands; each acts on the text area whichever
    // control has the focus. Pasting an empty clipboard does nothing. A paste
    // that waits long on the clipboard's owner may be given up by the user:
    // PasteMemo then raises WorkCancelled, the text as it was.
    virtual void CutMemo() = 0;
    virtual void CopyMemo() = 0;
    virtual void PasteMemo() = 0;
    virtual void SelectAllMemo() = 0;

    // The password field. Setting a text different from the present one
    // raises the field's change notification (Edit2Change) before returning.
    virtual std::string PasswordText() const = 0;
    virtual void SetPasswordText(std::string_view text) = 0;

    // The file dialogs. `filter` is in the form "Description|pattern|...";
    // `filterIndex` counts from 1. Returns the chosen name, or nothing when the
    // user cancels. The open dialog accepts a name that does not exist; the
    // save dialog asks nothing about an existing file and adds no extension.
    virtual std::optional<std::string> RunOpenDialog(std::string_view fileName,
                                                     std::string_view filter, int filterIndex) = 0;
    virtual std::optional<std::string> RunSaveDialog(std::string_view fileName,
                                                     std::string_view filter, int filterIndex) = 0;

    // A confirmation box (title "Confirm", question icon). With Yes/No/Cancel,
    // Yes is the default and Esc or closing the box answers Cancel. With
    // Yes/No, No is the default and Esc or closing the box answers No. With Ok
    // alone, every way of dismissing it answers Ok.
    virtual Answer Confirm(std::string_view message, Buttons buttons) = 0;

    // The platform's error box; `message` already ends with its full stop.
    virtual void ShowError(std::string_view message) = 0;

    // Hides the main window and shows the contact window, not modally.
    virtual void ShowContactWindow() = 0;

    // Long work: BeginWork before it, Progress (of WorkProgress) between its
    // slices, EndWork after it however it ended. Work that goes on for long
    // shows its progress with a way to cancel it; Progress returns false once
    // the user did. Calls may nest; the outermost pair counts.
    virtual void BeginWork(WorkKind kind) = 0;
    virtual void EndWork() = 0;
};

// BeginWork and EndWork around a scope.
class WorkScope {
public:
    WorkScope(WindowOperations& window, WorkKind kind) : window_(window) {
        window_.BeginWork(kind);
    }
    ~WorkScope() { window_.EndWork(); }
    WorkScope(const WorkScope&) = delete;
    WorkScope& operator=(const WorkScope&) = delete;

private:
    WindowOperations& window_;
};

} // namespace editor
