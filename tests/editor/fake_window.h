// A scripted stand-in for the main window: it keeps the text area, the
// password field and a clipboard in memory, answers the dialogs and the
// confirmation box from queues filled by the test, and records every call.
#pragma once

#include "editor/state.h"
#include "editor/windowops.h"

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace editor_test {

struct DialogCall {
    std::string fileName;
    std::string filter;
    int filterIndex = 0;
};

struct ConfirmCall {
    std::string message;
    editor::Buttons buttons = editor::Buttons::Ok;
};

class FakeWindow : public editor::WindowOperations {
public:
    // The password field's change notification goes to Edit2Change on `state`.
    explicit FakeWindow(editor::EditorState& state) : state_(state) {}

    std::string MemoText() const override { return memo; }
    void SetMemoText(std::string_view text) override;
    void ReplaceMemoText(std::string_view text) override;

    void CutMemo() override;
    void CopyMemo() override;
    void PasteMemo() override;
    void SelectAllMemo() override;

    std::string PasswordText() const override { return passwordField; }
    void SetPasswordText(std::string_view text) override;

    std::optional<std::string> RunOpenDialog(std::string_view fileName, std::string_view filter,
                                             int filterIndex) override;
    std::optional<std::string> RunSaveDialog(std::string_view fileName, std::string_view filter,
                                             int filterIndex) override;
    editor::Answer Confirm(std::string_view message, editor::Buttons buttons) override;
    void ShowError(std::string_view message) override;
    void ShowContactWindow() override;

    // What the user does: typing goes in at the selection, one key press
    // reported for the whole text.
    void TypeIntoMemo(std::string_view text);
    void Select(std::size_t start, std::size_t length);

    // Fails the test for every queued answer that nobody asked for.
    void ExpectNoAnswersLeft() const;

    // The text area and the password field as the user sees them.
    std::string memo;
    std::size_t selectionStart = 0;
    std::size_t selectionLength = 0;
    std::string clipboard;
    std::string passwordField;
    // Which of SetMemoText (false) or ReplaceMemoText (true) wrote the memo
    // last; nothing while neither has been called since ClearRecords.
    std::optional<bool> lastReplacementUndoable;

    // The scripted answers, used front first.
    std::deque<editor::Answer> confirmAnswers;
    std::deque<std::optional<std::string>> openAnswers;
    std::deque<std::optional<std::string>> saveAnswers;

    // What the commands asked for, in order.
    std::vector<DialogCall> openDialogs;
    std::vector<DialogCall> saveDialogs;
    std::vector<ConfirmCall> confirms;
    std::vector<std::string> errors;
    int contactWindowShown = 0;
    // One word per window call that the user would see: "open", "save",
    // "confirm", "error", "contact".
    std::vector<std::string> events;

    // Forgets the records (not the text, the field or the queues).
    void ClearRecords();

private:
    void WriteMemo(std::string_view text, bool undoable);
    void InsertAtSelection(std::string_view text);

    editor::EditorState& state_;
};

} // namespace editor_test
