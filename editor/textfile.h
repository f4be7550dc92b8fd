// Plain 8-bit text files and the reader's line rules.
#pragma once

#include "editor/state.h"
#include "editor/windowops.h"
#include "editor/work.h"
#include "textmodel/textbuffer.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace editor {

inline constexpr char CtrlZ = 26;

// Appends to `text` what the reader makes of a file's bytes: every line (ended
// by CR or CR LF; a lone LF is an ordinary character) followed by CR LF, a last
// line without a line end still a line, nothing from byte 26 on. A byte 0 ends
// what the text area keeps of its line: the rest of that line and its CR LF
// are dropped.
void SplitLines(std::string_view fileBytes, std::string& text);

// The same text as stretches of the file's bytes and line ends of the
// reader's own, so that it can be kept where the bytes are mapped; nothing
// when it takes more than `most` stretches. Reports, and throws
// WorkCancelled when the user stops it.
std::optional<std::vector<textmodel::Stretch>>
LineStretches(std::string_view fileBytes, std::size_t most, WorkProgress* progress);

// Replaces the text area with the named file's lines. A name that does not
// exist gives an empty text. Raises InOutError, leaving the text area as it
// was, when the file exists but cannot be read or is not a regular file; and
// WorkCancelled, leaving it as it was too, when the user stops a long read.
void ReadTextFile(EditorState& state, WindowOperations& window, const std::string& name);

// Writes the text area byte for byte and clears Modified. Raises InOutError,
// leaving the old file and Modified as they were, when the save fails; and,
// with Modified cleared, when the new bytes are in place but the system could
// not sync their folder. A long write the user stops raises WorkCancelled,
// leaving the old file and Modified as they were.
void WriteTextFile(EditorState& state, WindowOperations& window, const std::string& name);

// Whether another program changed or replaced the current file since it was
// last read or written here. A file deleted since has not: saving it again
// asks nothing.
bool ChangedOnDisk(const EditorState& state);

} // namespace editor
