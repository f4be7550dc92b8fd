#include "editor/commands.h"

#include "cipher/message.h"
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

namespace {

// Runs `code(bytes, out)`, which writes its output at `out` and says how
// much, over the pieces a slice at a time, straight into `block` after what
// it holds, so that the output is written once. Reports to `progress` every
// WorkSlice bytes.
template <class Code>
void CodeInto(const textmodel::Pieces& bytes, textmodel::Block& block, WorkProgress* progress,
              Code&& code) {
    // A whole slice is reported, and the last part once any slice was.
    bool reporting = false;
    std::size_t done = 0;
    std::size_t sliced = 0; // of the slice under way
    for (const std::string_view piece : bytes) {
        for (std::size_t at = 0; at < piece.size();) {
            const std::string_view part = piece.substr(at, WorkSlice - sliced);
            block.size += code(part, block.data.get() + block.size);
            at += part.size();
            done += part.size();
            sliced += part.size();
            if (sliced == WorkSlice) {
                reporting = true;
                sliced = 0;
                ReportWork(progress, done, bytes.Size());
            }
        }
    }
    if (reporting && sliced > 0)
        ReportWork(progress, done, bytes.Size());
}

// The message of `text` under `password`, in a block with a gap after it.
textmodel::Block MessageOf(std::string_view password, const textmodel::Pieces& text,
                           std::uint8_t& rotationStep, WorkProgress* progress = nullptr) {
    cipher::Encoder encoder(password);
    const std::size_t digits = encoder.MessageDigits(text.Size());
    textmodel::Block message = textmodel::MakeBlock(digits + textmodel::GapFor(digits));
    os::MakePagesNow(message.data.get(), digits);
    message.size = encoder.PutPrefix(message.data.get());
    CodeInto(text, message, progress,
             [&](std::string_view bytes, char* out) { return encoder.Put(bytes, out); });
    rotationStep = encoder.Step();
    message.withoutBreaks = true; // digits alone
    return message;
}

// Whether the head of the message carries the password, as `decoder`
// checks it: the prefix is short, and may lie across pieces.
bool CheckPassword(cipher::Decoder& decoder, const textmodel::Pieces& message) {
    char head[2 * (cipher::PasswordCapacity + 1)];
    const std::size_t n = std::min(message.Size(), decoder.PrefixDigits());
    message.CopyTo(0, n, head);
    return decoder.Check(std::string_view(head, n));
}

// The text that `message` carries, its password checked by `decoder`
// already.
textmodel::Block TextOf(cipher::Decoder& decoder, const textmodel::Pieces& message,
                        WorkProgress* progress = nullptr) {
    // The digits after the prefix, an odd last one left out.
    const std::size_t prefix = decoder.PrefixDigits();
    const std::size_t digits = message.Size() > prefix ? (message.Size() - prefix) / 2 * 2 : 0;
    const textmodel::Pieces body = message.Sub(prefix, prefix + digits);
    textmodel::Block text = textmodel::MakeBlock(digits / 2 + textmodel::GapFor(digits / 2));
    os::MakePagesNow(text.data.get(), digits / 2);
    CodeInto(body, text, progress,
             [&](std::string_view digits, char* out) { return decoder.Take(digits, out); });
    return text;
}

// Encrypt's step for Undo keeps no copy of the text: the message it made
// gives the text back exactly, and the text the message.
class EncryptionRemake : public textmodel::Remake {
public:
    explicit EncryptionRemake(std::string password) : password_(std::move(password)) {}
    textmodel::Block Back(const textmodel::Pieces& message) const override {
        cipher::Decoder decoder(password_);
        CheckPassword(decoder, message);
        return TextOf(decoder, message);
    }
    textmodel::Block Forth(const textmodel::Pieces& text) const override {
        std::uint8_t step = 1;
        return MessageOf(password_, text, step);
    }

private:
    std::string password_;
};

} // namespace

void Encrypt1Click(EditorState& state, WindowOperations& window) {
    const textmodel::Pieces text = window.MemoPieces();
    if (text.Empty())
        return;
    state.ResultText.clear();
    // The message goes straight into the block that becomes the text area's
    // storage, made sure of before anything is made, so that running short
    // or a Cancel leaves nothing changed.
    textmodel::Block message;
    {
        const WorkScope work(window, WorkKind::Encrypt);
        message = MessageOf(state.Password, text, state.RotationStep, &window);
    }
    window.RemakeMemoText(std::move(message),
                          std::make_shared<EncryptionRemake>(std::string(state.Password)));
    window.SetPasswordText({});
    state.Modified = 1;
}

void Decrypting1Click(EditorState& state, WindowOperations& window) {
    const textmodel::Pieces message = window.MemoPieces();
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
        text = TextOf(decoder, message, &window);
        state.RotationStep = decoder.Step();
    }
    window.TakeMemoText(std::move(text), true);
    state.Modified = 1;
}

} // namespace editor
