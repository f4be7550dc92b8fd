#include "textview/clipboardprobe.h"

#include "os/room.h"
#include "textview/clipboardformats.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <poll.h>
#include <string_view>
#include <vector>
#include <xcb/xcb.h>

namespace textview {

namespace {

using Clock = std::chrono::steady_clock;

// As long as Qt waits for an owner's answer, and for each of its pieces.
constexpr auto AnswerTime = std::chrono::milliseconds(5000);
// How often a wait that reports looks for the answer.
constexpr long PollMs = 10;
// More targets than any owner offers; a list longer than this is cut.
constexpr std::uint32_t MostTargets = 4096;

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <class T> using Reply = std::unique_ptr<T, FreeReply>;

// What an owner said of one target: nothing at all (it did not answer in
// time), that it has no data in that form, or the size of the data.
struct Answer {
    bool answered = false;
    std::optional<std::uint64_t> size;
};

// A connection and a window of the probe's own: Qt's event thread reads
// every event of Qt's connection, so no answer could be waited for there.
class SelectionProbe {
public:
    // `waiting(elapsed, total)`, when given, is called between looks for an
    // answer, in milliseconds; it may throw to give the question up.
    explicit SelectionProbe(std::function<void(int, int)> waiting = {})
        : waiting_(std::move(waiting)), connection_(xcb_connect(nullptr, &screenNumber_)) {}
    SelectionProbe(const SelectionProbe&) = delete;
    SelectionProbe& operator=(const SelectionProbe&) = delete;
    ~SelectionProbe() {
        if (window_ != XCB_NONE)
            xcb_destroy_window(connection_, window_);
        xcb_disconnect(connection_);
    }

    bool Open() {
        if (xcb_connection_has_error(connection_))
            return false;
        xcb_screen_iterator_t screen = xcb_setup_roots_iterator(xcb_get_setup(connection_));
        for (int i = 0; i < screenNumber_ && screen.rem > 0; ++i)
            xcb_screen_next(&screen);
        if (screen.rem <= 0)
            return false;
        window_ = xcb_generate_id(connection_);
        const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen.data->root, 0, 0, 1, 1,
                          0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                          &events);
        property_ = Atom("TAVRINEL_SELECTION_SIZE");
        incr_ = Atom("INCR");
        return property_ != XCB_NONE && incr_ != XCB_NONE;
    }

    xcb_atom_t Atom(std::string_view name) {
        const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
            connection_,
            xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.data()),
            nullptr));
        return reply ? reply->atom : XCB_NONE;
    }

    // The targets the owner of `selection` offers; nothing when it did not
    // answer.
    std::optional<std::vector<xcb_atom_t>> Targets(xcb_atom_t selection) {
        const std::optional<bool> given = Ask(selection, Atom("TARGETS"));
        if (!given)
            return std::nullopt;
        std::vector<xcb_atom_t> targets;
        if (!*given)
            return targets;
        const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            connection_,
            xcb_get_property(connection_, 1, window_, property_, XCB_ATOM_ANY, 0, MostTargets),
            nullptr));
        if (reply && reply->type == incr_)
            return Count() ? std::optional(targets) : std::nullopt;
        if (reply && reply->format == 32) {
            const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
            targets.assign(atoms, atoms + xcb_get_property_value_length(reply.get()) / 4);
        }
        return targets;
    }

    // The size of the data the owner of `selection` gives as `target`.
    Answer Size(xcb_atom_t selection, xcb_atom_t target) {
        const std::optional<bool> given = Ask(selection, target);
        if (!given)
            return {};
        const std::optional<Measure> first = *given ? MeasureProperty() : std::nullopt;
        if (!first)
            return {true, std::nullopt};
        if (first->type == incr_) {
            const std::optional<std::uint64_t> total = Count();
            return total ? Answer{true, total} : Answer{};
        }
        xcb_delete_property(connection_, window_, property_);
        xcb_flush(connection_);
        return {true, first->bytes};
    }

private:
    struct Measure {
        xcb_atom_t type;
        std::uint64_t bytes;
    };

    // Converts `selection` to `target` into the probe's property: nothing
    // when the owner did not answer, false when it has nothing in that form.
    std::optional<bool> Ask(xcb_atom_t selection, xcb_atom_t target) {
        xcb_delete_property(connection_, window_, property_);
        xcb_convert_selection(connection_, window_, selection, target, property_, XCB_CURRENT_TIME);
        xcb_flush(connection_);
        const Reply<xcb_generic_event_t> notify = Wait([this](const xcb_generic_event_t* event) {
            if ((event->response_type & 0x7f) != XCB_SELECTION_NOTIFY)
                return false;
            return reinterpret_cast<const xcb_selection_notify_event_t*>(event)->requestor ==
                   window_;
        });
        if (!notify)
            return std::nullopt;
        return reinterpret_cast<const xcb_selection_notify_event_t*>(notify.get())->property !=
               XCB_NONE;
    }

    // The property's type and size, read on the server: none of it comes
    // over the wire.
    std::optional<Measure> MeasureProperty() {
        const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window_, property_, XCB_ATOM_ANY, 0, 0),
            nullptr));
        if (!reply || reply->type == XCB_NONE)
            return std::nullopt;
        return Measure{reply->type, reply->bytes_after};
    }

    // An owner sending in pieces, once the INCR property is gone: each piece
    // is measured and deleted, which asks for the next, until an empty one.
    // Taken to the end, so that the owner is free for Qt's request after.
    std::optional<std::uint64_t> Count() {
        xcb_delete_property(connection_, window_, property_);
        xcb_flush(connection_);
        std::uint64_t total = 0;
        for (;;) {
            const Reply<xcb_generic_event_t> notify =
                Wait([this](const xcb_generic_event_t* event) {
                    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
                        return false;
                    const auto* change =
                        reinterpret_cast<const xcb_property_notify_event_t*>(event);
                    return change->window == window_ && change->atom == property_ &&
                           change->state == XCB_PROPERTY_NEW_VALUE;
                });
            if (!notify)
                return std::nullopt;
            const std::optional<Measure> piece = MeasureProperty();
            if (!piece)
                continue;
            xcb_delete_property(connection_, window_, property_);
            xcb_flush(connection_);
            if (piece->bytes == 0)
                return total;
            total += piece->bytes;
        }
    }

    // The first event that `wanted` takes, within the answer time.
    template <class Wanted> Reply<xcb_generic_event_t> Wait(Wanted&& wanted) {
        const Clock::time_point asked = Clock::now();
        const Clock::time_point deadline = asked + AnswerTime;
        for (;;) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                Reply<xcb_generic_event_t> owned(event);
                if (wanted(event))
                    return owned;
            }
            if (xcb_connection_has_error(connection_))
                return nullptr;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return nullptr;
            if (waiting_)
                waiting_(static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              Clock::now() - asked)
                                              .count()),
                         static_cast<int>(AnswerTime.count()));
            pollfd readable{xcb_get_file_descriptor(connection_), POLLIN, 0};
            ::poll(
                &readable, 1,
                static_cast<int>(waiting_ ? std::min<long>(left.count(), PollMs) : left.count()));
        }
    }

    std::function<void(int, int)> waiting_;
    int screenNumber_ = 0;
    xcb_connection_t* connection_;
    xcb_window_t window_ = XCB_NONE;
    xcb_atom_t property_ = XCB_NONE;
    xcb_atom_t incr_ = XCB_NONE;
};

bool IsPlainText(const QString& format) {
    return format == QStringLiteral("text/plain") ||
           format.startsWith(QStringLiteral("text/plain;"));
}

} // namespace

bool RoomToFetch(const QMimeData* mime, const QStringList& formats) {
    if (!mime || QGuiApplication::platformName() != QStringLiteral("xcb"))
        return true;
    QClipboard* clipboard = QGuiApplication::clipboard();
    std::string_view selection;
    if (mime == clipboard->mimeData(QClipboard::Clipboard) && !clipboard->ownsClipboard())
        selection = "CLIPBOARD";
    else if (clipboard->supportsSelection() && mime == clipboard->mimeData(QClipboard::Selection) &&
             !clipboard->ownsSelection())
        selection = "PRIMARY";
    else
        return true;
    // The targets Qt asks for, in its order; and what is made beside its copy
    // of the data: the bytes again, or a UTF-16 string of two bytes for each
    // byte at most.
    const bool exact = formats.contains(QString::fromLatin1(BytesMimeType));
    if (!exact && std::none_of(formats.begin(), formats.end(), IsPlainText))
        return true;
    const std::vector<std::string_view> wanted =
        exact ? std::vector<std::string_view>{BytesMimeType}
              : std::vector<std::string_view>{"text/plain;charset=utf-8", "UTF8_STRING", "STRING",
                                              "TEXT", "text/plain"};
    const std::uint64_t factor = exact ? 2 : 3;

    SelectionProbe probe;
    if (!probe.Open())
        return true;
    const xcb_atom_t selectionAtom = probe.Atom(selection);
    const std::optional<std::vector<xcb_atom_t>> offered = probe.Targets(selectionAtom);
    if (!offered)
        return false;
    for (std::string_view name : wanted) {
        const xcb_atom_t target = probe.Atom(name);
        if (std::find(offered->begin(), offered->end(), target) == offered->end())
            continue;
        const Answer answer = probe.Size(selectionAtom, target);
        if (!answer.answered)
            return false;
        if (answer.size) {
            if (*answer.size > std::numeric_limits<std::size_t>::max() / factor)
                throw std::bad_alloc();
            os::MakeSureOfRoom(static_cast<std::size_t>(factor * *answer.size));
        }
        return true;
    }
    return true;
}

bool ClipboardOwnerAnswers(const std::function<void(int, int)>& waiting) {
    if (QGuiApplication::platformName() != QStringLiteral("xcb") ||
        QGuiApplication::clipboard()->ownsClipboard())
        return true;
    SelectionProbe probe(waiting);
    if (!probe.Open())
        return true;
    return probe.Targets(probe.Atom("CLIPBOARD")).has_value();
}

} // namespace textview
