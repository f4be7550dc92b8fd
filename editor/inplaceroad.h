// The in-place road: the file written over itself, a synced copy of its old bytes kept meanwhile.
#pragma once

#include "editor/filelayer.h"

#include <string>
#include <sys/stat.h>

namespace editor::saving {

// For a file that a rename would change: more than one name, an owner or
// attributes the new file could not keep, a folder that refuses the new
// file. `checked` is the file as the save looked at it: a name that now
// holds a link or another file is refused. The old bytes are kept first, so
// that a save cut short leaves them findable; they go once the new bytes are
// synced. When the write fails and the old bytes are put back, `putBack`
// holds the stamps from before and after.
FileStamp WriteInPlace(int folder, const std::string& base, const struct stat& checked,
                       Pieces bytes, FileHandle& handle, WorkProgress* progress = nullptr,
                       PutBack* putBack = nullptr);

} // namespace editor::saving
