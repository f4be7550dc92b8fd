#include "editor/textfile.h"

#include "editor/filelayer.h"

#include <cstring>

namespace editor {

void SplitLines(std::string_view fileBytes, std::string& text) {
    const char* p = fileBytes.data();
    const char* end = p + fileBytes.size();
    if (const void* z = std::memchr(p, CtrlZ, fileBytes.size()))
        end = static_cast<const char*>(z);
    text.reserve(text.size() + static_cast<std::size_t>(end - p) + 2);
    while (p < end) {
        const char* cr = static_cast<const char*>(std::memchr(p, '\r', static_cast<std::size_t>(end - p)));
        const char* lineEnd = cr ? cr : end;
        const char* nul = static_cast<const char*>(std::memchr(p, 0, static_cast<std::size_t>(lineEnd - p)));
        text.append(p, static_cast<std::size_t>((nul ? nul : lineEnd) - p));
        if (!nul)
            text.append("\r\n", 2);
        p = lineEnd;
        if (p < end) {
            ++p;
            if (p < end && *p == '\n')
                ++p;
        }
    }
}

void ReadTextFile(EditorState& state, WindowOperations& window, const std::string& name) {
    std::optional<std::string> bytes = ReadWholeFile(name, state.DocFile);
    state.LineText.clear();
    if (bytes)
        SplitLines(*bytes, state.LineText);
    bytes.reset();
    window.SetMemoText(state.LineText);
    std::string().swap(state.LineText);
}

void WriteTextFile(EditorState& state, WindowOperations& window, const std::string& name) {
    ReplaceFileContents(name, window.MemoText(), state.DocFile);
    state.Modified = 0;
}

} // namespace editor
