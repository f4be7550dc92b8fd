// How large another program's X selection is, asked before Qt fetches it:
// Qt takes the whole of it into memory (and then a UTF-16 string of it)
// before the program sees a byte, so a clipboard larger than the room would
// end the program there. The owner is asked for the size alone, over a
// connection of the probe's own; when it sends in pieces (INCR), the pieces
// are counted on the server and never taken.
#pragma once

#include <QStringList>

#include <functional>

class QMimeData;

namespace textview {

// For `mime`, the clipboard or the primary selection as another program
// offers it with `formats`: throws std::bad_alloc, before anything is
// fetched, when the data the paste would take (the program's own type, else
// plain text) and the copies Qt makes of it cannot fit. False when the owner
// did not answer, so that Qt is not left to wait for it a second time; true
// otherwise, and whenever there is nothing to ask (the program's own data, a
// drop, no X11 display).
bool RoomToFetch(const QMimeData* mime, const QStringList& formats);

// Whether the owner of the X clipboard answers, asked for its formats, in
// the time Qt would wait for it, `waiting(elapsed, total)` called between
// looks (it may throw to give the question up). True where there is nothing
// to ask: the program's own clipboard, no X11 display.
bool ClipboardOwnerAnswers(const std::function<void(int, int)>& waiting);

} // namespace textview
