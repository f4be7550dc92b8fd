/*
 * Passes the wait for the clipboard's owner to textview, turning each elapsed and total count into
 * a report of work.
 */
#include "windows/clipboardwait.h"

#include "textview/clipboardprobe.h"

#include <cstdint>

namespace windows {

bool ClipboardOwnerAnswers(editor::WorkProgress& progress) {
    return textview::ClipboardOwnerAnswers([&progress](int elapsed, int total) {
        editor::ReportWork(&progress, static_cast<std::uint64_t>(elapsed),
                           static_cast<std::uint64_t>(total));
    });
}

} // namespace windows
