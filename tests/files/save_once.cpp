// One save as File > Save runs it, or one emergency copy, for the scripts that
// run it under a fault: prints the error box's message ("saved" when there
// was none) and the modified mark, or the copy's name.
//   save_once FILE TEXT
//   save_once --large MIB FILE     (MIB mebibytes of lines as the text)
//   save_once --emergency FILE TEXT HOME
#include "editor/commands.h"
#include "editor/emergency.h"
#include "tests/support/fake_window.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--emergency") {
        const std::string name = editor::WriteEmergencyCopy(argv[3], argv[2], argv[4]);
        std::printf("%s\n", name.empty() ? "nowhere" : name.c_str());
        return 0;
    }
    const bool large = argc == 4 && std::string(argv[1]) == "--large";
    if (argc != 3 && !large) {
        std::fprintf(stderr, "usage: save_once FILE TEXT | save_once --large MIB FILE | save_once "
                             "--emergency FILE TEXT HOME\n");
        return 2;
    }
    editor::EditorState state;
    support::FakeWindow window;
    if (large) {
        std::string text;
        const std::size_t size = std::stoul(argv[2]) << 20;
        text.reserve(size);
        while (text.size() < size)
            text += "A line of the large text, written again and again.\r\n";
        window.SetText(text);
    } else {
        window.SetText(argv[2]);
    }
    state.CurrentFileName = argv[large ? 3 : 1];
    state.Modified = 1;
    editor::RunCommand(window, [&] { editor::Save1Click(state, window); });
    std::printf("%s\nmodified %d\n", window.errors.empty() ? "saved" : window.errors[0].c_str(),
                state.Modified);
    return 0;
}
