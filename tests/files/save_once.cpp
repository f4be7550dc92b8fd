// One save as File > Save runs it, or one emergency copy, for the scripts that
// run it under a fault: prints the error box's message ("saved" when there
// was none) and the modified mark, or the copy's name.
//   save_once FILE TEXT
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
    if (argc != 3) {
        std::fprintf(stderr, "usage: save_once FILE TEXT | save_once --emergency FILE TEXT HOME\n");
        return 2;
    }
    editor::EditorState state;
    support::FakeWindow window;
    window.SetText(argv[2]);
    state.CurrentFileName = argv[1];
    state.Modified = 1;
    editor::RunCommand(window, [&] { editor::Save1Click(state, window); });
    std::printf("%s\nmodified %d\n", window.errors.empty() ? "saved" : window.errors[0].c_str(),
                state.Modified);
    return 0;
}
