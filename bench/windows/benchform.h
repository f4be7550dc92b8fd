// The main window with its dialogs answered by the benchmark, so that every
// command runs its real path without waiting for a user.
#pragma once

#include "windows/encrypt.h"

#include <string>

namespace bench {

class BenchForm : public TForm1 {
public:
    std::string openName;
    std::string saveName;
    int confirmations = 0;
    std::string lastError;

    std::optional<std::string> RunOpenDialog(std::string_view, std::string_view, int) override {
        return openName;
    }
    std::optional<std::string> RunSaveDialog(std::string_view, std::string_view, int) override {
        return saveName;
    }
    // "No" to the save question lets New and Open drop a modified text.
    editor::Answer Confirm(std::string_view, editor::Buttons buttons) override {
        ++confirmations;
        return buttons == editor::Buttons::Ok ? editor::Answer::Ok : editor::Answer::No;
    }
    void ShowError(std::string_view message) override { lastError = message; }
};

} // namespace bench
