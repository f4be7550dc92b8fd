// The real main window with only its dialogs and boxes scripted, as
// ScriptedAnswers answers them: the commands, the text area and the file
// layer are the real ones, and nothing ever waits on a modal box.
#pragma once

#include "tests/support/scripted_answers.h"
#include "windows/encrypt.h"

#include <optional>
#include <string>
#include <string_view>

namespace support {

class ScriptedForm : public Scripted<TForm1> {
public:
    // A box that only tells (the bad password, a full disk) is answered Ok:
    // what it said is in `confirms`.
    ScriptedForm() { okBoxesAnswered = true; }

    // File > Open of `name`; a modified document asks the save question first.
    void OpenThroughMenu(const std::string& name);
    // The password as the user would type it into the password field.
    void TypePassword(std::string_view bytes);
};

} // namespace support
