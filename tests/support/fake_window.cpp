/*
 * Plays the editor's window in memory, with the text in document_ and the selection, clipboard and
 * password as plain members. Cut, paste and typing all edit through InsertAtSelection, while a
 * change of the whole text reaches Changed, which moves the caret to the end. Typing and password
 * changes call the editor's handlers only when state_ is set.
 */
#include "tests/support/fake_window.h"

#include "editor/commands.h"

#include <stdexcept>

namespace support {

void FakeWindow::Changed(const textmodel::Change& change) {
    using textmodel::ChangeKind;
    // Other kinds leave the selection alone; InsertAtSelection moves it itself.
    if (change.kind != ChangeKind::Whole && change.kind != ChangeKind::Fresh)
        return;
    selectionStart = document_.Size();
    selectionLength = 0;
    if (quiet_)
        return;
    lastReplacementUndoable = change.kind == ChangeKind::Whole;
    if (change.kind == ChangeKind::Fresh)
        ++setCount;
}

void FakeWindow::SetText(std::string_view text) {
    quiet_ = true;
    try {
        document_.SetText(text, false);
    } catch (...) {
        // Left set, it would keep later replacements out of the records.
        quiet_ = false;
        throw;
    }
    quiet_ = false;
}

void FakeWindow::CutMemo() {
    if (selectionLength == 0)
        return;
    clipboard = document_.Copy(selectionStart, selectionStart + selectionLength);
    InsertAtSelection({});
}

void FakeWindow::CopyMemo() {
    if (selectionLength > 0)
        clipboard = document_.Copy(selectionStart, selectionStart + selectionLength);
}

void FakeWindow::PasteMemo() {
    if (!clipboard.empty())
        InsertAtSelection(clipboard);
}

void FakeWindow::SelectAllMemo() {
    Select(0, document_.Size());
}

void FakeWindow::SetPasswordText(std::string_view text) {
    // Setting an equal text runs no change handler.
    if (text == passwordField)
        return;
    passwordField.assign(text);
    if (state_)
        editor::Edit2Change(*state_, *this);
}

void FakeWindow::InsertAtSelection(std::string_view text) {
    document_.Seal();
    document_.Replace(selectionStart, selectionStart + selectionLength, text,
                      textmodel::EditHistory::Kind::Other);
    // With start 2, length 3 and "ab" inserted, the caret lands at 4.
    selectionStart += text.size();
    selectionLength = 0;
}

void FakeWindow::TypeIntoMemo(std::string_view text) {
    InsertAtSelection(text);
    // One key press is reported for the whole text, after it is in.
    if (state_)
        editor::KeyPress(*state_);
}

void FakeWindow::Select(std::size_t start, std::size_t length) {
    if (start + length > document_.Size())
        throw std::out_of_range("selection outside the text");
    selectionStart = start;
    selectionLength = length;
}

void FakeWindow::ShowContactWindow() {
    events.push_back("contact");
    ++contactWindowShown;
}

void FakeWindow::BeginWork(editor::WorkKind kind) {
    workBegun.push_back(kind);
    ++workDepth;
}

bool FakeWindow::Progress(double done) {
    if (workDepth <= 0)
        throw std::logic_error("progress reported outside work");
    reports.push_back(done);
    // The report counts itself: with stopAtReport 3, two return true and the third false.
    return !stopAtReport || reports.size() < *stopAtReport;
}

// Text, selection, clipboard and workDepth stay as they are.
void FakeWindow::ClearRecords() {
    ScriptedAnswers::ClearRecords();
    lastReplacementUndoable.reset();
    contactWindowShown = 0;
    setCount = 0;
    workBegun.clear();
    reports.clear();
}

} // namespace support
