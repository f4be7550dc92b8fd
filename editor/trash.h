// The desktop's Trash (freedesktop.org): where Save as keeps the bytes of a
// file it replaces, so that one wrong click in the dialog destroys nothing.
#pragma once

#include "editor/work.h"

#include <optional>
#include <string>
#include <vector>

namespace editor {

// One entry made in a Trash: its two files' paths, and the folders made for
// it, which go with it when it is taken out again and they are empty.
struct TrashEntry {
    std::string info;  // .../info/NAME.trashinfo
    std::string bytes; // .../files/NAME
    std::vector<std::string> madeFolders;
};

// Puts a copy of the regular file `name` (its bytes, mode and times) into the
// Trash that the desktop keeps for it: the home Trash when the file lies on
// the home Trash's file system, else the Trash at the top of the file's own
// file system. A copy, not a move: the save that follows replaces the file
// at its name as it always does (its mode, owner, ACL, links kept), and the
// name never stands empty. Nothing when no Trash can take the file (no home,
// a link, not a regular file, a file that cannot be read, a volume that
// refuses a Trash, no room); the caller then goes on without, and no folder
// is left made for it. Reports to `progress` while it copies; WorkCancelled
// leaves nothing behind either.
std::optional<TrashEntry> CopyToTrash(const std::string& name, WorkProgress* progress = nullptr);

// Takes an entry out again, when the save it was made for did not replace
// the file after all.
void RemoveFromTrash(const TrashEntry& entry);

// The home Trash: $XDG_DATA_HOME/Trash, else ~/.local/share/Trash; empty
// without a home.
std::string HomeTrash();

} // namespace editor
