/*
 * Carries text to and from the clipboard. Going out, MimeForBytes makes one exact copy and
 * ForeignData converts it for others on request, while SelectionMime reads the view on request
 * until Keep fixes its bytes. Coming in, BytesFromMime and IncomingFromMime ask RoomToFetch first
 * and prefer the private type to plain text; one gives finished bytes, the other an IncomingText
 * for Fill to write out. Requests for data turn std::bad_alloc into an empty QVariant, while
 * MimeForBytes and the two readers let it reach the caller.
 */
#include "textview/clipboardformats.h"

#include "os/room.h"
#include "textview/clipboardprobe.h"
#include "textview/codepage.h"
#include "textview/textview.h"

#include <QMimeData>

#include <QStringList>
#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

namespace textview {

namespace {

// What Copy leaves on the clipboard: the bytes under the program's own type
// (which a paste within the program takes as they are) and plain text for
// other programs, converted when one of them asks.
class CopiedMime : public QMimeData {
public:
    explicit CopiedMime(QByteArray bytes) : bytes_(std::move(bytes)) {}
    // The order QMimeData gave them when the text was set and then the
    // bytes: others see the same offer as before.
    QStringList formats() const override {
        return {QStringLiteral("text/plain"), QString::fromLatin1(BytesMimeType)};
    }
    bool hasFormat(const QString& format) const override { return formats().contains(format); }

protected:
    QVariant retrieveData(const QString& format, QMetaType type) const override {
        if (format == QString::fromLatin1(BytesMimeType))
            return bytes_; // shared, not copied
        if (format == QStringLiteral("text/plain"))
            return ForeignData(
                std::string_view(bytes_.constData(), static_cast<std::size_t>(bytes_.size())),
                type);
        return {};
    }

private:
    QByteArray bytes_;
};

} // namespace

QVariant ForeignData(std::string_view bytes, QMetaType type) {
    try {
        // Asked for a QByteArray, this gives UTF-8 at once; for any other type, 1000 bytes ask for
        // room for 5000 before the conversion.
        if (type.id() == QMetaType::QByteArray) {
            os::MakeSureOfRoom(ForeignUtf8Size(bytes));
            return BytesToForeignUtf8(bytes);
        }
        // Two bytes a character, and the UTF-8 Qt may make of them.
        os::MakeSureOfRoom(5 * bytes.size());
        return BytesToForeign(bytes);
    } catch (const std::bad_alloc&) {
        os::GiveBack();
    }
    return {};
}

QMimeData* MimeForBytes(const textmodel::Pieces& pieces) {
    // The lengths are summed first so that the array is made once at its final size: pieces of 3,
    // 0 and 5 bytes make one of 8.
    std::size_t size = 0;
    for (std::string_view piece : pieces)
        size += piece.size();
    os::MakeSureOfRoom(size);
    QByteArray exact(static_cast<qsizetype>(size), Qt::Uninitialized);
    os::MakePagesNow(exact.data(), size);
    char* out = exact.data();
    for (std::string_view piece : pieces) {
        // An empty piece may have a null pointer, which memcpy must not be given even for a length
        // of zero.
        if (!piece.empty())
            std::memcpy(out, piece.data(), piece.size());
        out += piece.size();
    }
    return new CopiedMime(std::move(exact));
}

QMimeData* MimeForBytes(std::string_view bytes) {
    return MimeForBytes(textmodel::Pieces(bytes));
}

std::optional<std::string> BytesFromMime(const QMimeData* mime) {
    if (!mime)
        return std::nullopt;
    const QStringList formats = mime->formats();
    // False means the owner did not answer the probe, so it is not asked again through Qt.
    if (!RoomToFetch(mime, formats))
        return std::nullopt;
    if (formats.contains(QString::fromLatin1(BytesMimeType))) {
        const QByteArray bytes = mime->data(QString::fromLatin1(BytesMimeType));
        os::MakeSureOfRoom(static_cast<std::size_t>(bytes.size()));
        return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    }
    // The semicolon lets in text/plain;charset=utf-8 but keeps out a longer type name that merely
    // begins with text/plain.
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

// The size is read from bytes_, since the argument has been moved from by then; bytes_ must stay
// declared before size_, as members are initialized in declaration order.
IncomingText::IncomingText(QByteArray bytes)
    : bytes_(std::move(bytes)), exact_(true), size_(static_cast<std::size_t>(bytes_.size())) {}

IncomingText::IncomingText(QString text)
    : text_(std::move(text)), exact_(false), size_(ForeignBytesSize(text_)) {}

std::size_t IncomingText::Fill(char* to, std::size_t room) {
    if (!exact_)
        return ForeignToBytes(text_, to, room);
    // No position is kept between calls: with 25 bytes and room for 10, each call writes the first
    // 10 and returns 10.
    const std::size_t n = std::min(room, size_);
    if (n > 0)
        std::memcpy(to, bytes_.constData(), n);
    return n;
}

std::optional<IncomingText> IncomingFromMime(const QMimeData* mime) {
    if (!mime)
        return std::nullopt;
    const QStringList formats = mime->formats();
    if (!RoomToFetch(mime, formats))
        return std::nullopt;
    if (formats.contains(QString::fromLatin1(BytesMimeType)))
        return IncomingText(mime->data(QString::fromLatin1(BytesMimeType)));
    for (const QString& format : formats)
        if (format == QStringLiteral("text/plain") ||
            format.startsWith(QStringLiteral("text/plain;")))
            return IncomingText(mime->text());
    return std::nullopt;
}

SelectionMime::SelectionMime(const TextView* view, std::size_t from, std::size_t to)
    : view_(view), from_(from), to_(to) {}

QStringList SelectionMime::formats() const {
    return {QStringLiteral("text/plain"), QString::fromLatin1(BytesMimeType)};
}

void SelectionMime::Keep() {
    // Only the first copy counts, and it must be made before the change, because from_ and to_ are
    // offsets into the text as it was.
    if (kept_ || !view_)
        return;
    try {
        kept_ = view_->BytesIn(from_, to_);
    } catch (const std::bad_alloc&) {
        view_ = nullptr; // no room for a copy: others get nothing
    }
}

QVariant SelectionMime::retrieveData(const QString& format, QMetaType type) const {
    // The QPointer turns null when the view is destroyed: a selection not kept by then gives
    // nothing, a kept one is still served.
    if (!kept_ && !view_)
        return {};
    try {
        std::optional<std::string> made;
        if (!kept_)
            made = view_->BytesIn(from_, to_);
        const std::string& bytes = kept_ ? *kept_ : *made;
        if (format == QString::fromLatin1(BytesMimeType))
            return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
        if (format == QStringLiteral("text/plain"))
            return ForeignData(bytes, type);
    } catch (const std::bad_alloc&) {
        os::GiveBack();
    }
    return {};
}

} // namespace textview
