// The one stand-in for the main window in the tests, benchmarks and fuzz
// targets: it keeps the text area, the password field and a clipboard in
// memory, and answers its boxes as ScriptedAnswers does. Unscripted, it
// cancels whatever it is asked, so it also serves where no box is expected.
#pragma once

#include "editor/state.h"
#include "editor/windowops.h"
#include "tests/support/scripted_answers.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace support {

class FakeWindow : public Scripted<editor::WindowOperations> {
public:
    // Alone: the password field notifies nobody and typing marks nothing.
    FakeWindow() = default;
    // The password field's change notification goes to Edit2Change on
    // `state`, and typing into the text area reports a key press to it.
    explicit FakeWindow(editor::EditorState& state) : state_(&state) {}

    textmodel::Pieces MemoPieces() const override { return textmodel::Pieces(memo); }
    void RemakeMemoText(textmodel::Block block, std::shared_ptr<const textmodel::Remake>) override {
        ReplaceMemoText(block.View());
    }
    void TakeMemoText(textmodel::Block block, bool undoable) override {
        undoable ? ReplaceMemoText(block.View()) : SetMemoText(block.View());
    }
    void SetMemoText(std::string_view text) override;
    void ReplaceMemoText(std::string_view text) override;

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

    // The text area and the password field as the user sees them.
    std::string memo;
    std::size_t selectionStart = 0;
    std::size_t selectionLength = 0;
    std::string clipboard;
    std::string passwordField;
    // Which of SetMemoText (false) or ReplaceMemoText (true) wrote the memo
    // last; nothing while neither has been called since ClearRecords.
    std::optional<bool> lastReplacementUndoable;

    // Every work begun, outermost or not; reports made; work going on now.
    std::vector<editor::WorkKind> workBegun;
    std::vector<double> reports;
    int workDepth = 0;
    // The user's Cancel at the report of this number (counting from 1).
    std::optional<std::size_t> stopAtReport;

    int contactWindowShown = 0;
    int setCount = 0; // calls of SetMemoText

    // Forgets the records (not the text, the field or the queues).
    void ClearRecords();

private:
    void WriteMemo(std::string_view text, bool undoable);
    void InsertAtSelection(std::string_view text);

    editor::EditorState* state_ = nullptr;
};

} // namespace support
