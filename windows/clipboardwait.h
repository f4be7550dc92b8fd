// A paste from another program waits for that program to answer. Qt's
// clipboard waits without painting; this asks the owner once for its formats
// on a connection of its own and waits between reports of long work, so the
// progress window shows and its Cancel gives the paste up.
#pragma once

#include "editor/work.h"

namespace windows {

// False when the owner of the X clipboard did not answer in the time Qt
// would wait for it; true when it did, when the program owns the clipboard
// or there is no X display. Raises editor::WorkCancelled when the user gives
// the paste up.
bool ClipboardOwnerAnswers(editor::WorkProgress& progress);

} // namespace windows
