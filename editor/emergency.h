// The copy of an unsaved text that the program writes when its run ends
// before the user could save it: a signal, a lost display, the session's end.
#pragma once

#include "textmodel/pieces.h"

#include <span>
#include <string>
#include <string_view>

namespace editor {

// Writes `text` (its pieces one after another) byte for byte, readable and
// writable by the user alone, synced with its folder, to the first place that
// takes it: "<fileName>.save" beside the file; "tavrinel.save" in `home`;
// "tavrinel-unsaved-<pid>.save" in $XDG_RUNTIME_DIR, then in $TMPDIR (or
// /tmp). A name that exists is never replaced, a number is added instead
// (".save.1", ".save.2"...). Returns the name written, or nothing when no
// copy could be made anywhere.
std::string WriteEmergencyCopy(const textmodel::Pieces& text, const std::string& fileName,
                               const std::string& home);
inline std::string WriteEmergencyCopy(std::string_view text, const std::string& fileName,
                                      const std::string& home) {
    return WriteEmergencyCopy(textmodel::Pieces(text), fileName, home);
}

// The home folder: $HOME, or the user database's when it is unset.
std::string HomeFolder();

} // namespace editor
