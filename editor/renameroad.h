// The rename road: a new file beside the old one, made like it, synced and renamed over it.
#pragma once

#include "editor/filelayer.h"

#include <optional>
#include <string>
#include <sys/stat.h>

namespace editor::saving {

// Replaces `base` in the folder (`old` being what it is, when it `exists`)
// by a new file holding `bytes`. Nothing, having changed nothing, when the
// new file could not be what the old one was or the folder refuses it: the
// file is then to be written in place.
std::optional<SaveOutcome> ReplaceByRename(int folder, const std::string& base, bool exists,
                                           const struct stat& old, Pieces bytes, FileHandle& handle,
                                           WorkProgress* progress = nullptr);

} // namespace editor::saving
