// What every command test starts from: a freshly created window over the
// fake, and a temporary folder of its own for the files.
#pragma once

#include "editor/commands.h"
#include "editor/state.h"
#include "tests/support/fake_window.h"
#include "tests/support/raw_file.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace editor_test {

using support::RawRead;
using support::RawWrite;

using Command = void (*)(editor::EditorState&, editor::WindowOperations&);

class EditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Save as onto another file keeps that file in a Trash of the test's
        // own, not in the user's.
        ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        editor::FormCreate(state, window);
        window.ClearRecords();
    }
    void TearDown() override { EXPECT_EQ(window.Problems(), ""); }

    // As the window runs a menu command.
    bool Run(Command command) {
        return editor::RunCommand(window, [&] { command(state, window); });
    }

    // The state after opening `name` holding `text`, without going through Open.
    void ShowDocument(const std::string& name, std::string_view text) {
        window.SetMemoText(text);
        state.CurrentFileName = name;
        state.DiskStamp = editor::StampOfName(name);
        state.DiskStampName = name;
        state.Modified = 0;
        window.ClearRecords();
    }

    editor::EditorState state;
    support::FakeWindow window{state};
    support::TempFolder dir;
};

} // namespace editor_test
