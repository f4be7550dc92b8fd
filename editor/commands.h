// The main window's commands, over the editor state and the window operations.
#pragma once

#include "editor/state.h"
#include "editor/windowops.h"

#include <functional>
#include <string_view>

namespace editor {

inline constexpr std::string_view OpenFilter = "Text Files (*.txt)|*.TXT|All Files (*.*)|*.*";
inline constexpr std::string_view SaveFilter = "Texte Files (*.txt)|*.TXT|All Files (*.*)|*.*";
inline constexpr std::string_view SaveQuestion = "Do you want to save before?";
inline constexpr std::string_view BadPassword = "Bad password!";
inline constexpr std::string_view OutOfMemory = "Out of memory";
inline constexpr std::string_view TooLargeForClipboard = "Text too large for the clipboard";
inline constexpr std::string_view ChangedOnDiskQuestion =
    "The file has been changed by another program since it was opened or saved. Overwrite it?";

// Runs one command; an InOutError or running out of memory ends it with the
// error box. Returns false when the command ended that way.
bool RunCommand(WindowOperations& window, const std::function<void()>& command);

void FormCreate(EditorState& state, WindowOperations& window);
void Edit2Change(EditorState& state, WindowOperations& window);
// A key typed into the text area that produces a character code.
void KeyPress(EditorState& state);
// Any other change the user makes to the text (Delete, drag and drop, undo...).
void MemoChangedByUser(EditorState& state);

void New1Click(EditorState& state, WindowOperations& window);
void Open1Click(EditorState& state, WindowOperations& window);
// Open1Click once the name is chosen (a name on the command line is opened
// with it): the save question first, then the file read by the line rules; a
// name that does not exist starts an empty text of that name.
void OpenNamedFile(EditorState& state, WindowOperations& window, const std::string& name);
void Save1Click(EditorState& state, WindowOperations& window);
void Saveas1Click(EditorState& state, WindowOperations& window);
void Quit1Click(EditorState& state, WindowOperations& window);
void Cut1Click(EditorState& state, WindowOperations& window);
void Copy1Click(EditorState& state, WindowOperations& window);
void Paste1Click(EditorState& state, WindowOperations& window);
void CopyAll1Click(EditorState& state, WindowOperations& window);
void Encrypt1Click(EditorState& state, WindowOperations& window);
void Decrypting1Click(EditorState& state, WindowOperations& window);

// The save question. SaveCancelled is 1 after Cancel, and also after Yes when
// no file was written (the dialog was cancelled); a failed write raises.
void AskToSave(EditorState& state, WindowOperations& window);
// Returns true when the text was written.
bool SaveWithDialog(EditorState& state, WindowOperations& window);

// Closing the main window by its title-bar button: true when it may close.
bool FormCloseQuery(EditorState& state, WindowOperations& window);

} // namespace editor
