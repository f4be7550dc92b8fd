#include "editor/commands.h"

#include "cipher/message.h"
#include "editor/ioerror.h"
#include "editor/textfile.h"
#include "os/room.h"

#include <new>

namespace editor {

bool RunCommand(WindowOperations& window, const std::function<void()>& command) {
    std::string message;
    try {
        command();
        return true;
    } catch (const InOutError& e) {
        message = e.what();
    } catch (const std::bad_alloc&) {
        message = OutOfMemory;
    } catch (const std::length_error&) {
        message = OutOfMemory;
    }
    window.ShowError(message + ".");
    return false;
}

void FormCreate(EditorState& state, WindowOperations& window) {
    window.SetMemoText({});
    state.CurrentFileName.clear();
    state.Modified = 0;
    state.SaveCancelled = 0;
    state.PasswordOk = 0;
    state.Password = std::string_view();
    window.SetPasswordText({});
}

void Edit2Change(EditorState& state, WindowOperations& window) {
    state.Password = window.PasswordText();
}

void KeyPress(EditorState& state) {
    state.Modified = 1;
}

void MemoChangedByUser(EditorState& state) {
    state.Modified = 1;
}

bool SaveWithDialog(EditorState& state, WindowOperations& window) {
    std::optional<std::string> name = window.RunSaveDialog(state.CurrentFileName, SaveFilter, 1);
    if (!name)
        return false;
    state.CurrentFileName = *name;
    WriteTextFile(state, window, state.CurrentFileName);
    return true;
}

void AskToSave(EditorState& state, WindowOperations& window) {
    state.SaveCancelled = 0;
    switch (window.Confirm(SaveQuestion, Buttons::YesNoCancel)) {
    case Answer::Yes:
        // A text that was not saved must not be thrown away after all.
        if (!SaveWithDialog(state, window))
            state.SaveCancelled = 1;
        break;
    case Answer::No:
        break;
    default:
        state.SaveCancelled = 1;
        break;
    }
}

void New1Click(EditorState& state, WindowOperations& window) {
    if (state.Modified != 0) {
        AskToSave(state, window);
        if (state.SaveCancelled == 1)
            return;
    }
    state.Modified = 0;
    window.SetMemoText({});
    state.CurrentFileName.clear();
    window.SetPasswordText({});
}

void Open1Click(EditorState& state, WindowOperations& window) {
    std::optional<std::string> name = window.RunOpenDialog({}, OpenFilter, 1);
    if (!name)
        return;
    OpenNamedFile(state, window, *name);
}

void OpenNamedFile(EditorState& state, WindowOperations& window, const std::string& name) {
    if (state.Modified == 1) {
        AskToSave(state, window);
        if (state.SaveCancelled == 1)
            return;
    }
    // Read before taking the name, so that a file that cannot be read leaves
    // the document as it was.
    ReadTextFile(state, window, name);
    state.CurrentFileName = name;
}

void Save1Click(EditorState& state, WindowOperations& window) {
    if (!state.CurrentFileName.empty())
        WriteTextFile(state, window, state.CurrentFileName);
}

void Saveas1Click(EditorState& state, WindowOperations& window) {
    SaveWithDialog(state, window);
}

void Quit1Click(EditorState& state, WindowOperations& window) {
    if (state.Modified != 0) {
        AskToSave(state, window);
        if (state.SaveCancelled == 1)
            return;
    }
    window.ShowContactWindow();
}

bool FormCloseQuery(EditorState& state, WindowOperations& window) {
    if (state.Modified == 0)
        return true;
    bool done = RunCommand(window, [&] { AskToSave(state, window); });
    return done && state.SaveCancelled == 0;
}

void Cut1Click(EditorState& state, WindowOperations& window) {
    window.CutMemo();
    state.Modified = 1;
}

void Copy1Click(EditorState&, WindowOperations& window) {
    window.CopyMemo();
}

void Paste1Click(EditorState& state, WindowOperations& window) {
    window.PasteMemo();
    state.Modified = 1;
}

void CopyAll1Click(EditorState&, WindowOperations& window) {
    window.SelectAllMemo();
}

void Encrypt1Click(EditorState& state, WindowOperations& window) {
    std::string text = window.MemoText();
    if (text.empty())
        return;
    state.ResultText.clear();
    state.RotationStep = 1;
    // The message (two digits a byte) and the window's own copy of it, less
    // the copy of the text that goes first: made sure of before anything is
    // made, so that running short is reported with nothing changed.
    const std::size_t digits = 2 * (text.size() + state.Password.size() + 1);
    os::MakeSureOfRoom(digits + digits / 2 + digits / 16);
    cipher::EncryptText(state.Password, text, state.RotationStep, state.ResultText);
    std::string().swap(text);
    window.ReplaceMemoText(state.ResultText);
    std::string().swap(state.ResultText);
    window.SetPasswordText({});
    state.Modified = 1;
}

void Decrypting1Click(EditorState& state, WindowOperations& window) {
    std::string message = window.MemoText();
    if (message.size() < 2)
        return;
    state.ResultText.clear();
    state.RotationStep = 1;
    state.PasswordOk = 0;
    if (cipher::CheckPassword(message, state.Password, state.RotationStep))
        state.PasswordOk = 1;
    if (state.PasswordOk == 0) {
        window.Confirm(BadPassword, Buttons::Ok);
        return;
    }
    os::MakeSureOfRoom(message.size());
    cipher::DecryptBody(message, state.Password, state.RotationStep, state.ResultText);
    std::string().swap(message);
    window.ReplaceMemoText(state.ResultText);
    std::string().swap(state.ResultText);
    state.Modified = 1;
}

} // namespace editor
