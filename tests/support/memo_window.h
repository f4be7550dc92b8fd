// Just enough of a window for the file routines: the text area's text, kept
// as the text area keeps it (up to the first NUL); everything else inert.
#pragma once

#include "editor/windowops.h"

#include <string>
#include <string_view>

namespace support {

class MemoWindow : public editor::WindowOperations {
public:
    std::string memo;

    std::string MemoText() const override { return memo; }
    void SetMemoText(std::string_view text) override {
        memo.assign(text.substr(0, text.find('\0')));
    }
    void ReplaceMemoText(std::string_view text) override { SetMemoText(text); }
    void CutMemo() override {}
    void CopyMemo() override {}
    void PasteMemo() override {}
    void SelectAllMemo() override {}
    std::string PasswordText() const override { return {}; }
    void SetPasswordText(std::string_view) override {}
    std::optional<std::string> RunOpenDialog(std::string_view, std::string_view, int) override {
        return std::nullopt;
    }
    std::optional<std::string> RunSaveDialog(std::string_view, std::string_view, int) override {
        return std::nullopt;
    }
    editor::Answer Confirm(std::string_view, editor::Buttons) override {
        return editor::Answer::Cancel;
    }
    void ShowError(std::string_view) override {}
    void ShowContactWindow() override {}
};

} // namespace support
