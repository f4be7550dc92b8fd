#include "windows/clipboardwait.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <poll.h>
#include <xcb/xcb.h>

namespace windows {

namespace {

// What Qt's X clipboard waits for an answer.
constexpr int OwnerTimeoutMs = 5000;
// Checks for the answer this often while the work reports.
constexpr int PollMs = 10;

struct Connection {
    xcb_connection_t* c = nullptr;
    ~Connection() {
        if (c)
            xcb_disconnect(c);
    }
};

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(c, cookie, nullptr), &std::free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

} // namespace

bool ClipboardOwnerAnswers(editor::WorkProgress& progress) {
    if (QGuiApplication::platformName() != QLatin1String("xcb") ||
        QGuiApplication::clipboard()->ownsClipboard())
        return true;
    Connection x;
    int screenNumber = 0;
    x.c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(x.c))
        return true;
    const xcb_atom_t clipboard = Atom(x.c, "CLIPBOARD");
    const xcb_atom_t targets = Atom(x.c, "TARGETS");
    const xcb_atom_t property = Atom(x.c, "TAVRINEL_TARGETS");
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(x.c));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    if (screens.rem == 0 || clipboard == XCB_ATOM_NONE || targets == XCB_ATOM_NONE)
        return true;
    const xcb_window_t window = xcb_generate_id(x.c);
    xcb_create_window(x.c, XCB_COPY_FROM_PARENT, window, screens.data->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_convert_selection(x.c, window, clipboard, targets, property, XCB_CURRENT_TIME);
    xcb_flush(x.c);

    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < OwnerTimeoutMs) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(x.c)) {
            const bool answer = (event->response_type & 0x7f) == XCB_SELECTION_NOTIFY;
            std::free(event);
            // Refused or given, it answered: Qt's own requests follow.
            if (answer)
                return true;
        }
        if (xcb_connection_has_error(x.c))
            return true;
        editor::ReportWork(&progress, static_cast<std::uint64_t>(waited.elapsed()), OwnerTimeoutMs);
        pollfd fd{xcb_get_file_descriptor(x.c), POLLIN, 0};
        (void)::poll(&fd, 1, PollMs);
    }
    return false;
}

} // namespace windows
