#include "editor/commands.h"

#include "cipher/message.h"
#include "editor/coding.h"
#include "editor/ioerror.h"
#include "editor/textfile.h"
#include "editor/trash.h"
#include "os/room.h"

#include <algorithm>
#include <new>
#include <utility>

namespace editor {

bool RunCommand(WindowOperations& window, const std::function<void()>& command) {
    std::string message;
    try {
        command();
        return true;
    } catch (const WorkCancelled&) {
        // The user stopped it: nothing to say, and what it took goes back.
        os::GiveBack();
        return false;
    } catch (const InOutError& e) {
        message = e.what();
    } catch (const std::bad_alloc&) {
        message = OutOfMemory;
    } catch (const std::length_error&) {
        message = OutOfMemory;
    }
    // What a refused command took goes back before the box needs any.
    os::GiveBack();
    window.ShowError(message + ".");
    return false;
}

void FormCreate(EditorState& state, WindowOperations& window) {
    window.Memo().SetText({}, false);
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

namespace {

// Another program's change to the current file is overwritten only after a Yes.
bool MayOverwrite(const EditorState& state, WindowOperations& window) {
    return !ChangedOnDisk(state) ||
           window.Confirm(ChangedOnDiskQuestion, Buttons::YesNo) == Answer::Yes;
}

// Whether a save of `name` replaces a file that exists and is not the
// current one under another name.
bool ReplacesAnotherFile(const std::string& name, const std::string& current) {
    const FileStamp chosen = StampOfName(name);
    if (!chosen.exists)
        return false;
    const FileStamp now = current.empty() ? FileStamp() : StampOfName(current);
    return !now.exists || now.device != chosen.device || now.inode != chosen.inode;
}

// The save of the text over another file, whose old bytes go to the Trash
// first. A failed save leaves the old file as it was, so the entry goes again.
void WriteKeepingTheOldFile(EditorState& state, WindowOperations& window, const std::string& name) {
    std::optional<TrashEntry> trashed;
    {
        const WorkScope work(window, WorkKind::Save);
        trashed = CopyToTrash(name, &window);
    }
    if (!trashed)
        return WriteTextFile(state, window, name);
    try {
        WriteTextFile(state, window, name);
    } catch (const InOutError& e) {
        // The new bytes are in place; only their folder's sync failed.
        if (e.Kind() == IoErrorKind::SavedNotSynced)
            throw;
        RemoveFromTrash(*trashed);
        // The copy took the room the new text needed: the save goes on
        // without it, as where no Trash can take the file.
        if (e.Kind() != IoErrorKind::DiskFull)
            throw;
        WriteTextFile(state, window, name);
    } catch (...) {
        RemoveFromTrash(*trashed);
        throw;
    }
}

// `fromQuestion`: the save question's save, which asks before overwriting the
// current file when it is chosen again and changed since; a file the user
// picks in Save as is never asked about.
bool SaveThroughDialog(EditorState& state, WindowOperations& window, bool fromQuestion) {
    std::optional<std::string> name = window.RunSaveDialog(state.CurrentFileName, SaveFilter, 1);
    if (!name)
        return false;
    if (fromQuestion && *name == state.CurrentFileName && !MayOverwrite(state, window))
        return false;
    std::string previous = std::exchange(state.CurrentFileName, *name);
    try {
        if (ReplacesAnotherFile(*name, previous))
            WriteKeepingTheOldFile(state, window, *name);
        else
            WriteTextFile(state, window, *name);
    } catch (const WorkCancelled&) {
        // A failed save keeps the new name; one the user stopped, the old.
        state.CurrentFileName = std::move(previous);
        throw;
    }
    return true;
}

} // namespace

bool SaveWithDialog(EditorState& state, WindowOperations& window) {
    return SaveThroughDialog(state, window, false);
}

void AskToSave(EditorState& state, WindowOperations& window) {
    state.SaveCancelled = 0;
    switch (window.Confirm(SaveQuestion, Buttons::YesNoCancel)) {
    case Answer::Yes:
        // A text that was not saved must not be thrown away after all.
        if (!SaveThroughDialog(state, window, true))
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
    window.Memo().SetText({}, false);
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
    if (!state.CurrentFileName.empty() && MayOverwrite(state, window))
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
    {
        const WorkScope work(window, WorkKind::Paste);
        window.PasteMemo();
    }
    state.Modified = 1;
}

void CopyAll1Click(EditorState&, WindowOperations& window) {
    window.SelectAllMemo();
}

void Encrypt1Click(EditorState& state, WindowOperations& window) {
    const textmodel::Pieces text = window.Memo().Pieces();
    if (text.Empty())
        return;
    state.ResultText.clear();
    // The message goes straight into the block that becomes the text area's
    // storage, made sure of before anything is made, so that running short
    // or a Cancel leaves nothing changed.
    textmodel::Block message;
    {
        const WorkScope work(window, WorkKind::Encrypt);
        message =
            MessageOf(state.Password, text, state.RotationStep, {state.CurrentFileName, &window});
    }
    window.Memo().Adopt(std::move(message), true,
                        EncryptionRemake(std::string(state.Password), state.CurrentFileName));
    window.SetPasswordText({});
    state.Modified = 1;
}

void Decrypting1Click(EditorState& state, WindowOperations& window) {
    const textmodel::Pieces message = window.Memo().Pieces();
    if (message.Size() < 2)
        return;
    state.ResultText.clear();
    state.RotationStep = 1;
    state.PasswordOk = 0;
    cipher::Decoder decoder(state.Password, state.RotationStep);
    if (CheckPassword(decoder, message))
        state.PasswordOk = 1;
    state.RotationStep = decoder.Step();
    if (state.PasswordOk == 0) {
        window.Confirm(BadPassword, Buttons::Ok);
        return;
    }
    // The message's own storage becomes the step Undo takes back.
    textmodel::Block text;
    {
        const WorkScope work(window, WorkKind::Decrypt);
        text = TextOf(decoder, message, {state.CurrentFileName, &window});
        state.RotationStep = decoder.Step();
    }
    window.Memo().Adopt(std::move(text), true);
    state.Modified = 1;
}

} // namespace editor
