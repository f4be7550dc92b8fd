// The text area's text, and how often the reader replaced it.
#pragma once

#include "tests/support/memo_window.h"

namespace filestest {

class FakeWindow : public support::MemoWindow {
public:
    int setCount = 0;

    void SetMemoText(std::string_view text) override {
        MemoWindow::SetMemoText(text);
        ++setCount;
    }
};

} // namespace filestest
