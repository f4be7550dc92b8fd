// A test that saves through the program's text file writer, from the text of
// a fake window, into a folder of its own.
#pragma once

#include "sandbox.h"

#include "editor/state.h"
#include "editor/textfile.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace files_test {

class SaveFixture : public ::testing::Test {
protected:
    TempFolder dir;
    editor::EditorState state;
    FakeWindow window;

    // Saves `text` under `name` as File > Save does; the mark clears.
    void Save(const std::string& name, std::string_view text) {
        window.SetText(text);
        state.Modified = 1;
        editor::WriteTextFile(state, window, name);
        EXPECT_EQ(state.Modified, 0);
    }
};

} // namespace files_test
