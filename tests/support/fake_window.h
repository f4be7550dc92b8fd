// The one stand-in for the main window in the tests, benchmarks and fuzz
// targets: it keeps the text area (a real document, with a selection of its
// own), the password field and a clipboard in memory, and answers its boxes
// as ScriptedAnswers does. Unscripted, it cancels whatever it is asked, so it
// also serves where no box is expected.
#pragma once

#include "editor/state.h"
#include "editor/windowops.h"
#include "tests/support/scripted_answers.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace support {

class FakeWindow : public Scripted<editor::WindowOperations>, private textmodel::DocumentObserver {
public:
    // Alone: the password field notifies nobody and typing marks nothing.
    FakeWindow() { document_.AddObserver(this); }
    // The password field's change notification goes to Edit2Change on
    // `state`, and typing into the text area reports a key press to it.
    explicit FakeWindow(editor::EditorState& state) : FakeWindow() { state_ = &state; }
    ~FakeWindow() override { document_.RemoveObserver(this); }
    FakeWindow(const FakeWindow&) = delete;
    FakeWindow& operator=(const FakeWindow&) = delete;

    textmodel::Document& Memo() override { return document_; }
    // The whole text replaced as the commands replace it, and recorded so.
    void SetMemoText(std::string_view text) { document_.SetText(text, false); }
    void ReplaceMemoText(std::string_view text) { document_.SetText(text, true); }

    void CutMemo() override;
    void CopyMemo() override;
    void PasteMemo() override;
    void SelectAllMemo() override;

    std::string PasswordText() const override { return passwordField; }
    void SetPasswordText(std::string_view text) override;

    void ShowContactWindow() override;

    // Long work is recorded; it stops when `stopAtReport` reports were made.
    void BeginWork(editor::WorkKind kind) override;
    void EndWork() override { --workDepth; }
    bool Progress(double done) override;

    // What the user does: typing goes in at the selection, one key press
    // reported for the whole text. A selection outside the text throws.
    void TypeIntoMemo(std::string_view text);
    void Select(std::size_t start, std::size_t length);

    // The text area as the user sees it, and as a test puts it there
    // (recorded nowhere, the selection at its end).
    std::string Text() const { return document_.Bytes(); }
    void SetText(std::string_view text);

    // The selection and the password field as the user sees them.
    std::size_t selectionStart = 0;
    std::size_t selectionLength = 0;
    std::string clipboard;
    std::string passwordField;
    // Whether the whole text was last replaced with a fresh history (false)
    // or as a step Undo takes back (true); nothing while it was not since
    // ClearRecords.
    std::optional<bool> lastReplacementUndoable;

    // Every work begun, outermost or not; reports made; work going on now.
    std::vector<editor::WorkKind> workBegun;
    std::vector<double> reports;
    int workDepth = 0;
    // The user's Cancel at the report of this number (counting from 1).
    std::optional<std::size_t> stopAtReport;

    int contactWindowShown = 0;
    int setCount = 0; // whole texts with a fresh history

    // Forgets the records (not the text, the field or the queues).
    void ClearRecords();

private:
    void Changed(const textmodel::Change& change) override;
    void InsertAtSelection(std::string_view text);

    textmodel::Document document_;
    bool quiet_ = false; // a test's own SetText
    editor::EditorState* state_ = nullptr;
};

} // namespace support
