// What the commands need of the window system. The Qt main window implements
// it with real widgets; the tests implement it with a scripted fake.
//
// Texts cross this interface as bytes in the program's 8-bit code page, line
// breaks in the text area being CR LF. Calls never throw, except where said.
#pragma once

#include "editor/work.h"
#include "textmodel/document.h"
#include "textmodel/pieces.h"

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

    // The text area's text: the commands read and replace it there, and the
    // text area follows (its whole text replaced: the caret at the start).
    // Reading it in place (Pieces) takes no memory; a block handed over
    // whole (Adopt) becomes its storage without a copy.
    virtual textmodel::Document& Memo() = 0;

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
