/*
 * Models a text area around one selection: typing and pasting replace the selected range and leave
 * an empty selection after it, while writing the whole text puts the caret at its end. With an
 * editor state attached, a changed password and typed text go on to the editor's handlers.
 */
#include "tests/support/fake_window.h"

#include "editor/commands.h"

#include <stdexcept>

namespace support {

void FakeWindow::WriteMemo(std::string_view text, bool undoable) {
    // Without a NUL, find gives npos and substr keeps everything; "ab\0cd" is kept as "ab".
    memo.assign(text.substr(0, text.find('\0')));
    selectionStart = memo.size();
    selectionLength = 0;
    lastReplacementUndoable = undoable;
}

void FakeWindow::SetMemoText(std::string_view text) {
    WriteMemo(text, false);
    ++setCount;
}

void FakeWindow::ReplaceMemoText(std::string_view text) {
    WriteMemo(text, true);
}

void FakeWindow::CutMemo() {
    if (selectionLength == 0)
        return;
    clipboard = memo.substr(selectionStart, selectionLength);
    memo.erase(selectionStart, selectionLength);
    selectionLength = 0;
}

void FakeWindow::CopyMemo() {
    if (selectionLength > 0)
        clipboard = memo.substr(selectionStart, selectionLength);
}

void FakeWindow::PasteMemo() {
    // Inserting an empty clipboard would delete the selected text, so nothing is done.
    if (!clipboard.empty())
        InsertAtSelection(clipboard);
}

void FakeWindow::SelectAllMemo() {
    Select(0, memo.size());
}

void FakeWindow::SetPasswordText(std::string_view text) {
    if (text == passwordField)
        return;
    passwordField.assign(text);
    if (state_)
        editor::Edit2Change(*state_, *this);
}

void FakeWindow::InsertAtSelection(std::string_view text) {
    // With "abcd", start 1, length 2 and "X", the memo becomes "aXd" and the caret lands at 2.
    memo.replace(selectionStart, selectionLength, text);
    selectionStart += text.size();
    selectionLength = 0;
}

void FakeWindow::TypeIntoMemo(std::string_view text) {
    InsertAtSelection(text);
    if (state_)
        editor::KeyPress(*state_);
}

void FakeWindow::Select(std::size_t start, std::size_t length) {
    if (start + length > memo.size())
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
    // This report is already counted: with stopAtReport 2 the first call returns true, the second
    // and later ones false.
    return !stopAtReport || reports.size() < *stopAtReport;
}

void FakeWindow::ClearRecords() {
    // The depth of work and stopAtReport are kept, and the stop counts reports anew from here.
    ScriptedAnswers::ClearRecords();
    lastReplacementUndoable.reset();
    contactWindowShown = 0;
    setCount = 0;
    workBegun.clear();
    reports.clear();
}

} // namespace support
