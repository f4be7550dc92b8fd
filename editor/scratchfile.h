// A file of the program's own for a result too large for memory (a text
// encrypted or decrypted): no name leads to it, so it goes with its last
// descriptor or mapping however the run ends, a kill included, and nobody
// else can open it, let alone change it under the program.
#pragma once

#include "editor/filelayer.h"

#include <cstdint>
#include <string>

namespace editor {

// An empty file of mode 0600 with room for `bytes` on its disk, made with
// O_TMPFILE where the file system has it, else under a fresh name unlinked
// at once. In the folder of `nearName` when there is one, else in $TMPDIR
// (else /tmp): the first of them that takes it and has the room. A folder
// in memory (tmpfs) takes it only when the memory has the room. Raises
// InOutError as the last place refused it ("Disk full" when none had the
// room), std::bad_alloc when only memory could have held it.
FileHandle MakeScratchFile(const std::string& nearName, std::uint64_t bytes);

} // namespace editor
