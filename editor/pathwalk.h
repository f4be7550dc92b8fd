// A name's folder found as the kernel walks a path, with its rule for links
// in shared folders applied to every link on the way, whatever the system's
// fs.protected_symlinks says.
#pragma once

#include "editor/filelayer.h"

#include <string>

namespace editor {

// The folder that holds the name's last component, and that component.
struct FolderAndName {
    FileHandle folder;
    std::string name;
};

// Walks `path` one component at a time from "/" or the working folder,
// following each symbolic link on the way by hand (the last component's too
// when `followLast`), but in a sticky folder that everyone may write to only
// a link of the user's own or of the folder's owner, as the kernel's
// fs.protected_symlinks does: another is refused as "File access denied.".
// The folder is open to be read, or only searched where it may not be read;
// the name may not exist. A path ending in "/" names "." in its folder.
// Raises InOutError: ENOENT or ENOTDIR for a folder on the way that is
// missing or is none, ELOOP past 40 links.
// A link in /proc is left for the kernel to follow: a last one is returned
// as it is, and only there may the name be opened following it.
FolderAndName WalkToName(const std::string& path, bool followLast);

// Whether `fd` lies on /proc.
bool OnProcFs(int fd);

} // namespace editor
