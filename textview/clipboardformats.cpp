/*
 * Carries text to and from the clipboard in two forms: the exact bytes under a type of their own,
 * and Unicode text for other programs. MimeForBytes converts everything at once, while
 * SelectionMime converts on each request, reading the view until Keep has made a copy.
 * BytesFromMime takes the exact bytes when offered, the text otherwise.
 */
#include "textview/clipboardformats.h"

#include "os/room.h"
#include "textview/clipboardprobe.h"
#include "textview/codepage.h"
#include "textview/textview.h"

#include <QMimeData>

#include <QStringList>
#include <cstring>
#include <memory>

namespace textview {

QMimeData* MimeForBytes(std::span<const std::string_view> pieces) {
    std::size_t size = 0;
    for (std::string_view piece : pieces)
        size += piece.size();
    // The exact bytes, the text for others (two bytes a character), and the
    // UTF-8 (up to three a character) Qt makes of it whenever one asks.
    os::MakeSureOfRoom(6 * size);
    QByteArray exact(static_cast<qsizetype>(size), Qt::Uninitialized);
    char* out = exact.data();
    for (std::string_view piece : pieces) {
        if (!piece.empty())
            std::memcpy(out, piece.data(), piece.size());
        out += piece.size();
    }
    // Held here because the conversion below may throw; the caller owns what is released.
    auto mime = std::make_unique<QMimeData>();
    mime->setText(BytesToForeign(pieces));
    mime->setData(QString::fromLatin1(BytesMimeType), exact);
    return mime.release();
}

QMimeData* MimeForBytes(std::string_view bytes) {
    return MimeForBytes(std::span<const std::string_view>(&bytes, 1));
}

std::optional<std::string> BytesFromMime(const QMimeData* mime) {
    if (!mime)
        return std::nullopt;
    const QStringList formats = mime->formats();
    // Asked before any data is fetched; no room reads the same as no text.
    if (!RoomToFetch(mime, formats))
        return std::nullopt;
    if (formats.contains(QString::fromLatin1(BytesMimeType))) {
        const QByteArray bytes = mime->data(QString::fromLatin1(BytesMimeType));
        os::MakeSureOfRoom(static_cast<std::size_t>(bytes.size()));
        return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    }
    // The prefix lets in types with parameters, such as text/plain;charset=utf-8.
    for (const QString& format : formats)
        if (format == QStringLiteral("text/plain") ||
            format.startsWith(QStringLiteral("text/plain;"))) {
            const QString text = mime->text();
            // The bytes and the conversion's own copy, before either is made.
            os::MakeSureOfRoom(3 * static_cast<std::size_t>(text.size()));
            return ForeignToBytes(text);
        }
    return std::nullopt;
}

SelectionMime::SelectionMime(const TextView* view, std::size_t from, std::size_t to)
    : view_(view), from_(from), to_(to) {}

QStringList SelectionMime::formats() const {
    return {QStringLiteral("text/plain"), QString::fromLatin1(BytesMimeType)};
}

// Ends the dependence on the view: once kept_ is set, requests no longer read it. A second call
// changes nothing.
void SelectionMime::Keep() {
    if (kept_ || !view_)
        return;
    try {
        kept_ = view_->BytesIn(from_, to_);
    } catch (const std::bad_alloc&) {
        view_ = nullptr; // no room for a copy: others get nothing
    }
}

// Until Keep has run, this gives what stands at [from_, to_) at the time of the request. An
// invalid QVariant means there is nothing to give.
QVariant SelectionMime::retrieveData(const QString& format, QMetaType type) const {
    if (!kept_ && !view_)
        return {};
    try {
        const std::string bytes = kept_ ? *kept_ : view_->BytesIn(from_, to_);
        if (format == QString::fromLatin1(BytesMimeType))
            return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
        if (format == QStringLiteral("text/plain")) {
            // The bytes are already held, so this asks for the rest: two for each as UTF-16 and up
            // to three as UTF-8, 5000 for 1000 bytes.
            os::MakeSureOfRoom(5 * bytes.size());
            const QString text = BytesToForeign(bytes);
            if (type.id() == QMetaType::QByteArray)
                return text.toUtf8();
            return text;
        }
    } catch (const std::bad_alloc&) {
        // The exception stops here, since the caller is Qt; the request gets the empty answer
        // below.
        os::GiveBack();
    }
    return {};
}

} // namespace textview
