// What every command test starts from: a freshly created window over a fake,
// and a temporary folder of its own for the files.
#pragma once

#include "fake_window.h"

#include "editor/commands.h"
#include "editor/state.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace editor_test {

class TempDir {
public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    const std::string& Root() const { return root_; }
    std::string Path(std::string_view name) const { return root_ + "/" + std::string(name); }

private:
    std::string root_;
};

// Nothing when the file does not exist.
std::optional<std::string> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, std::string_view bytes);

using Command = void (*)(editor::EditorState&, editor::WindowOperations&);

class EditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        editor::FormCreate(state, window);
        window.ClearRecords();
    }
    void TearDown() override { window.ExpectNoAnswersLeft(); }

    // As the window runs a menu command.
    bool Run(Command command) {
        return editor::RunCommand(window, [&] { command(state, window); });
    }

    // The state after opening `name` holding `text`, without going through Open.
    void ShowDocument(const std::string& name, std::string_view text) {
        window.SetMemoText(text);
        state.CurrentFileName = name;
        state.Modified = 0;
        window.ClearRecords();
    }

    editor::EditorState state;
    FakeWindow window{state};
    TempDir dir;
};

} // namespace editor_test
