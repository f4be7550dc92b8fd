// The dialogs and boxes of the window-operations interface answered from
// queues and recorded: the part that every stand-in for the main window
// shares, whether it keeps the text in memory (FakeWindow) or is the real
// form whose boxes a test must not block on (ScriptedForm). Without a
// scripted answer it cancels.
//
// It needs no test framework: a call that finds nothing scripted is noted in
// Problems(), which the suite checks at the end of each test.
#pragma once

#include "editor/windowops.h"

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace support {

struct DialogCall {
    std::string fileName;
    std::string filter;
    int filterIndex = 0;
};

struct ConfirmCall {
    std::string message;
    editor::Buttons buttons = editor::Buttons::Ok;
    bool operator==(const ConfirmCall&) const = default;
};

class ScriptedAnswers {
public:
    // The bodies of RunOpenDialog, RunSaveDialog, Confirm and ShowError.
    std::optional<std::string> AnswerOpenDialog(std::string_view fileName, std::string_view filter,
                                                int filterIndex);
    std::optional<std::string> AnswerSaveDialog(std::string_view fileName, std::string_view filter,
                                                int filterIndex);
    editor::Answer AnswerConfirm(std::string_view message, editor::Buttons buttons);
    void RecordError(std::string_view message);

    // One line for every call that found nothing scripted and every queued
    // answer that nobody asked for; empty when the script was followed.
    std::string Problems() const;
    // Only the calls that found nothing scripted.
    const std::vector<std::string>& Unscripted() const { return unscripted_; }

    // The scripted answers, used front first.
    std::deque<editor::Answer> confirmAnswers;
    std::deque<std::optional<std::string>> openAnswers;
    std::deque<std::optional<std::string>> saveAnswers;

    // A box with only an Ok button is answered Ok without a scripted answer.
    bool okBoxesAnswered = false;
    // What an empty queue gives, without noting a problem: for a caller
    // that answers a dialog alike every time, as the benchmarks do.
    std::optional<std::string> everySaveAnswer;
    std::optional<editor::Answer> everyConfirmAnswer;

    // What was asked for, in order.
    std::vector<DialogCall> openDialogs;
    std::vector<DialogCall> saveDialogs;
    std::vector<ConfirmCall> confirms;
    std::vector<std::string> errors;
    // One word per call that the user would see: "open", "save", "confirm",
    // "error", and whatever the window adds ("contact").
    std::vector<std::string> events;

    // Forgets the records (not the queues, nor the problems).
    void ClearRecords();
    // Forgets the records, the queues and the problems.
    void Reset();

private:
    template <typename T>
    T Next(std::deque<T>& queue, const char* what, std::string_view detail, T whenEmpty,
           const T* every);

    std::vector<std::string> unscripted_;
};

// `Window` (the interface itself or the real form) with its dialogs and
// boxes answered by the script.
template <class Window> class Scripted : public Window, public ScriptedAnswers {
public:
    using Window::Window;

    std::optional<std::string> RunOpenDialog(std::string_view fileName, std::string_view filter,
                                             int filterIndex) override {
        return AnswerOpenDialog(fileName, filter, filterIndex);
    }
    std::optional<std::string> RunSaveDialog(std::string_view fileName, std::string_view filter,
                                             int filterIndex) override {
        return AnswerSaveDialog(fileName, filter, filterIndex);
    }
    editor::Answer Confirm(std::string_view message, editor::Buttons buttons) override {
        return AnswerConfirm(message, buttons);
    }
    void ShowError(std::string_view message) override { RecordError(message); }
};

} // namespace support
