// The size of another program's clipboard, asked before Qt fetches it,
// against a fake owner on the same display (a thread with an X connection of
// its own, sending in pieces as large owners do): a text sent in pieces still
// comes in whole after its size was counted; one too large for the room is
// refused without Qt asking for it; an owner that never sends its data is
// waited for once, not twice. Run on the xcb platform under Xvfb.
#include "textview/clipboardformats.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <xcb/xcb.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PROBE_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define PROBE_TEST_ASAN 1
#endif

namespace {

// The text's byte at `at`: numbered lines of 64 bytes with "\n" ends, made
// as they are sent, so that a large text costs the owner one piece.
char TextByte(std::uint64_t at) {
    const std::uint64_t column = at % 64;
    if (column == 63)
        return '\n';
    if (column < 10) {
        std::uint64_t line = at / 64;
        for (std::uint64_t k = column; k < 9; ++k)
            line /= 10;
        return static_cast<char>('0' + line % 10);
    }
    return static_cast<char>('a' + column % 26);
}

// Owns the clipboard and answers TARGETS and UTF8_STRING; the text goes in
// pieces (INCR) once it is larger than one, or never when silent.
class FakeOwner {
public:
    FakeOwner(std::uint64_t size, bool silent) : size_(size), silent_(silent) {
        thread_ = std::thread([this] { Run(); });
        while (!ready_)
            std::this_thread::yield();
    }
    FakeOwner(const FakeOwner&) = delete;
    FakeOwner& operator=(const FakeOwner&) = delete;
    ~FakeOwner() {
        stop_ = true;
        thread_.join();
    }
    bool Owns() const { return owns_; }
    // Requests for the text: all of them, and Qt's own (the probe asks into
    // a property of its name).
    int DataRequests() const { return dataRequests_; }
    int QtRequests() const { return qtRequests_; }

private:
    static constexpr std::uint32_t Piece = 256 << 10;

    xcb_atom_t Atom(const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
        std::free(reply);
        return atom;
    }

    void Notify(const xcb_selection_request_event_t& request, xcb_atom_t property) {
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request.time;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.property = property;
        xcb_send_event(c_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&notify));
    }

    void Send(std::uint64_t from, std::uint32_t count) {
        std::string piece(count, '\0');
        for (std::uint32_t k = 0; k < count; ++k)
            piece[k] = TextByte(from + k);
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, requestor_, property_, utf8_, 8, count,
                            piece.data());
    }

    void Answer(const xcb_selection_request_event_t& request) {
        const xcb_atom_t property =
            request.property == XCB_NONE ? request.target : request.property;
        if (request.target == targets_) {
            const xcb_atom_t offered[] = {targets_, utf8_};
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, request.requestor, property,
                                XCB_ATOM_ATOM, 32, 2, offered);
            Notify(request, property);
        } else if (request.target == utf8_ && !sending_) {
            ++dataRequests_;
            if (property != probeProperty_)
                ++qtRequests_;
            if (silent_)
                return;
            requestor_ = request.requestor;
            property_ = property;
            if (size_ <= Piece) {
                Send(0, static_cast<std::uint32_t>(size_));
            } else {
                const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
                xcb_change_window_attributes(c_, requestor_, XCB_CW_EVENT_MASK, &events);
                const std::uint32_t announced = static_cast<std::uint32_t>(size_);
                xcb_change_property(c_, XCB_PROP_MODE_REPLACE, requestor_, property_, incr_, 32, 1,
                                    &announced);
                sending_ = true;
                sent_ = 0;
            }
            Notify(request, property);
        } else {
            Notify(request, XCB_NONE);
        }
    }

    // The requestor deleted the last piece (or the INCR property): the next.
    void Next(const xcb_property_notify_event_t& change) {
        if (!sending_ || change.window != requestor_ || change.atom != property_ ||
            change.state != XCB_PROPERTY_DELETE)
            return;
        const std::uint32_t count =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(Piece, size_ - sent_));
        Send(sent_, count);
        sent_ += count;
        if (count == 0) {
            sending_ = false;
            const std::uint32_t none = XCB_EVENT_MASK_NO_EVENT;
            xcb_change_window_attributes(c_, requestor_, XCB_CW_EVENT_MASK, &none);
        }
    }

    void Run() {
        c_ = xcb_connect(nullptr, nullptr);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        const xcb_window_t window = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        const xcb_atom_t clipboard = Atom("CLIPBOARD");
        targets_ = Atom("TARGETS");
        utf8_ = Atom("UTF8_STRING");
        incr_ = Atom("INCR");
        probeProperty_ = Atom("TAVRINEL_SELECTION_SIZE");
        xcb_set_selection_owner(c_, window, clipboard, XCB_CURRENT_TIME);
        xcb_get_selection_owner_reply_t* owner =
            xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, clipboard), nullptr);
        owns_ = owner && owner->owner == window;
        std::free(owner);
        ready_ = true;
        while (!stop_) {
            pollfd readable{xcb_get_file_descriptor(c_), POLLIN, 0};
            ::poll(&readable, 1, 20);
            while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
                const std::uint8_t type = event->response_type & 0x7f;
                if (type == XCB_SELECTION_REQUEST)
                    Answer(*reinterpret_cast<xcb_selection_request_event_t*>(event));
                else if (type == XCB_PROPERTY_NOTIFY)
                    Next(*reinterpret_cast<xcb_property_notify_event_t*>(event));
                std::free(event);
            }
            xcb_flush(c_);
        }
        xcb_disconnect(c_);
    }

    const std::uint64_t size_;
    const bool silent_;
    std::thread thread_;
    std::atomic<bool> ready_ = false;
    std::atomic<bool> stop_ = false;
    std::atomic<bool> owns_ = false;
    std::atomic<int> dataRequests_ = 0;
    std::atomic<int> qtRequests_ = 0;
    xcb_connection_t* c_ = nullptr;
    xcb_atom_t targets_ = XCB_NONE, utf8_ = XCB_NONE, incr_ = XCB_NONE;
    xcb_atom_t probeProperty_ = XCB_NONE;
    bool sending_ = false;
    xcb_window_t requestor_ = XCB_NONE;
    xcb_atom_t property_ = XCB_NONE;
    std::uint64_t sent_ = 0;
};

// What the paste takes from the fake owner's clipboard, as Paste asks it.
std::optional<std::string> Paste() {
    // Qt learns of the new owner from an event.
    QTest::qWait(100);
    return textview::BytesFromMime(QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard));
}

std::uint64_t AddressSpaceInUse() {
    std::ifstream status("/proc/self/status");
    std::string key;
    std::uint64_t kib = 0;
    while (status >> key)
        if (key == "VmSize:" && status >> kib)
            break;
    return kib * 1024;
}

} // namespace

class ClipboardProbeTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void piecesComeInWhole();
    void tooLargeIsRefusedBeforeQtAsks();
    void silentOwnerIsWaitedForOnce();
};

void ClipboardProbeTest::initTestCase() {
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
}

void ClipboardProbeTest::piecesComeInWhole() {
    // 3 MB in pieces of 256 KiB, and one piece alone.
    for (const std::uint64_t size : {std::uint64_t(3 << 20) + 64 * 7, std::uint64_t(64 * 5)}) {
        FakeOwner owner(size, false);
        QVERIFY(owner.Owns());
        const std::optional<std::string> bytes = Paste();
        QVERIFY(bytes.has_value());
        std::string expected;
        for (std::uint64_t at = 0; at < size; ++at) {
            const char c = TextByte(at);
            expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
        }
        QCOMPARE(bytes->size(), expected.size());
        QVERIFY(*bytes == expected);
        // The probe's request and Qt's: the owner was free again for Qt.
        QCOMPARE(owner.DataRequests(), 2);
        QCOMPARE(owner.QtRequests(), 1);
    }
}

void ClipboardProbeTest::tooLargeIsRefusedBeforeQtAsks() {
#ifdef PROBE_TEST_ASAN
    QSKIP("AddressSanitizer cannot run under an address-space limit");
#endif
    // Room for 512 MiB more address space; 256 MiB sent, with Qt's UTF-16
    // string beside it, does not fit.
    rlimit was{};
    QVERIFY(::getrlimit(RLIMIT_AS, &was) == 0);
    rlimit bound = was;
    bound.rlim_cur = AddressSpaceInUse() + (512ull << 20);
    if (was.rlim_max != RLIM_INFINITY && bound.rlim_cur > was.rlim_max)
        QSKIP("the hard address-space limit is too low already");
    FakeOwner owner(256ull << 20, false);
    QVERIFY(owner.Owns());
    QVERIFY(::setrlimit(RLIMIT_AS, &bound) == 0);
    bool refused = false;
    try {
        (void)Paste();
    } catch (const std::bad_alloc&) {
        refused = true;
    }
    QVERIFY(::setrlimit(RLIMIT_AS, &was) == 0);
    QVERIFY(refused);
    // Only the probe asked for the data; Qt never fetched it.
    QCOMPARE(owner.DataRequests(), 1);
    QCOMPARE(owner.QtRequests(), 0);
}

void ClipboardProbeTest::silentOwnerIsWaitedForOnce() {
    FakeOwner owner(100, true);
    QVERIFY(owner.Owns());
    QCOMPARE(Paste(), std::optional<std::string>());
    // The probe's wait, and no second one for Qt.
    QCOMPARE(owner.DataRequests(), 1);
    QCOMPARE(owner.QtRequests(), 0);
}

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    ClipboardProbeTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "clipboardprobe_test.moc"
