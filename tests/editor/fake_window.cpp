/*
 * Plays the window in memory: edits act on a string with a selection, and each dialog or box is
 * recorded before its answer is taken from the front of a queue. Changes to the password field and
 * typed text are reported to the editor's own handlers, so the state follows as it would with a
 * real window. A test fills the queues before it runs a command and reads the records afterwards.
 */
#include "fake_window.h"

#include "editor/commands.h"

#include <gtest/gtest.h>

namespace editor_test {

void FakeWindow::WriteMemo(std::string_view text, bool undoable) {
    // Text ends at the first NUL, so "ab\0cd" is kept as "ab". Without a NUL, find gives npos and
    // substr takes everything.
    memo.assign(text.substr(0, text.find('\0')));
    selectionStart = memo.size();
    selectionLength = 0;
    lastReplacementUndoable = undoable;
}

void FakeWindow::SetMemoText(std::string_view text) {
    WriteMemo(text, false);
}

void FakeWindow::ReplaceMemoText(std::string_view text) {
    WriteMemo(text, true);
}

void FakeWindow::CutMemo() {
    // Cutting with nothing selected must leave the clipboard as it was.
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
    if (!clipboard.empty())
        InsertAtSelection(clipboard);
}

void FakeWindow::SelectAllMemo() {
    Select(0, memo.size());
}

void FakeWindow::SetPasswordText(std::string_view text) {
    // Setting the same text again is no change, so no notification is sent.
    if (text == passwordField)
        return;
    // The field is updated before the handler runs, because the handler is given this window and
    // must find the new text in it.
    passwordField.assign(text);
    editor::Edit2Change(state_, *this);
}

void FakeWindow::InsertAtSelection(std::string_view text) {
    // With "Hello" selected in "Hello world", inserting "Bye" gives "Bye world" and puts the caret
    // at 3.
    memo.replace(selectionStart, selectionLength, text);
    selectionStart += text.size();
    selectionLength = 0;
}

void FakeWindow::TypeIntoMemo(std::string_view text) {
    InsertAtSelection(text);
    editor::KeyPress(state_);
}

void FakeWindow::Select(std::size_t start, std::size_t length) {
    // A failed ASSERT returns from this function alone: the old selection stays and the calling
    // test runs on.
    ASSERT_LE(start + length, memo.size()) << "selection outside the text";
    selectionStart = start;
    selectionLength = length;
}

namespace {

template <typename T>
T Next(std::deque<T>& queue, const char* what, std::string_view detail, T whenEmpty) {
    // An unexpected question fails the test but still gets an answer, so the command can finish.
    // The callers pass nullopt or Cancel, the answers of a user who backs out.
    if (queue.empty()) {
        ADD_FAILURE() << "nothing scripted for " << what << " (" << detail << ")";
        return whenEmpty;
    }
    T answer = std::move(queue.front());
    queue.pop_front();
    return answer;
}

} // namespace

std::optional<std::string> FakeWindow::RunOpenDialog(std::string_view fileName,
                                                     std::string_view filter, int filterIndex) {
    events.push_back("open");
    openDialogs.push_back({std::string(fileName), std::string(filter), filterIndex});
    return Next(openAnswers, "the open dialog", fileName, std::optional<std::string>());
}

std::optional<std::string> FakeWindow::RunSaveDialog(std::string_view fileName,
                                                     std::string_view filter, int filterIndex) {
    events.push_back("save");
    saveDialogs.push_back({std::string(fileName), std::string(filter), filterIndex});
    return Next(saveAnswers, "the save dialog", fileName, std::optional<std::string>());
}

editor::Answer FakeWindow::Confirm(std::string_view message, editor::Buttons buttons) {
    events.push_back("confirm");
    confirms.push_back({std::string(message), buttons});
    return Next(confirmAnswers, "the confirmation box", message, editor::Answer::Cancel);
}

void FakeWindow::ShowError(std::string_view message) {
    events.push_back("error");
    errors.emplace_back(message);
}

void FakeWindow::ShowContactWindow() {
    events.push_back("contact");
    ++contactWindowShown;
}

void FakeWindow::ExpectNoAnswersLeft() const {
    EXPECT_TRUE(confirmAnswers.empty()) << confirmAnswers.size() << " confirmation(s) never asked";
    EXPECT_TRUE(openAnswers.empty()) << openAnswers.size() << " open dialog(s) never shown";
    EXPECT_TRUE(saveAnswers.empty()) << saveAnswers.size() << " save dialog(s) never shown";
}

void FakeWindow::ClearRecords() {
    lastReplacementUndoable.reset();
    openDialogs.clear();
    saveDialogs.clear();
    confirms.clear();
    errors.clear();
    contactWindowShown = 0;
    events.clear();
}

} // namespace editor_test
