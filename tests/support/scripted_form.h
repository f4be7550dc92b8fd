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

class ScriptedForm : public TForm1, public ScriptedAnswers {
public:
    // A box that only tells (the bad password, a full disk) is answered Ok:
    // what it said is in `confirms`.
    ScriptedForm() { okBoxesAnswered = true; }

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

    // File > Open of `name`; a modified document asks the save question first.
    void OpenThroughMenu(const std::string& name);
    // The password as the user would type it into the password field.
    void TypePassword(std::string_view bytes);
};

} // namespace support
