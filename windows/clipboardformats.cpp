/*
 * Converts text between single-byte strings with CR LF line ends and the Unicode text with LF that
 * other programs exchange, and packs or unpacks it as clipboard data. A copy offers the exact
 * bytes beside the converted text, and a paste takes the exact bytes first, because the way back
 * from Unicode turns what has no byte into a question mark.
 */
#include "windows/clipboardformats.h"

#include "os/room.h"
#include "windows/clipboardprobe.h"
#include "windows/codepage.h"

#include <QMimeData>

#include <QStringList>
#include <cstring>
#include <memory>

namespace windows {

// A byte gives at most one character, so the total size is room enough and the text is cut to fit
// at the end. Pieces read as one run: "a\r" then "\nb" gives three characters, a, LF and b.
QString BytesToForeign(std::span<const std::string_view> pieces) {
    std::size_t size = 0;
    for (std::string_view piece : pieces)
        size += piece.size();
    QString text(static_cast<qsizetype>(size), Qt::Uninitialized);
    QChar* out = text.data();
    // A CR whose LF may come in the next piece.
    bool cr = false;
    for (std::string_view piece : pieces) {
        for (char byte : piece) {
            // The byte after a held CR settles it: LF merges with it, while another byte lets the
            // CR out first and is then handled as usual, so a second CR is held in turn.
            if (cr) {
                *out++ = QChar(byte == '\n' ? u'\n' : ByteToUnicode('\r'));
                cr = false;
                if (byte == '\n')
                    continue;
            }
            if (byte == '\r')
                cr = true;
            else
                *out++ = QChar(ByteToUnicode(static_cast<unsigned char>(byte)));
        }
    }
    if (cr)
        *out++ = QChar(ByteToUnicode('\r'));
    text.truncate(out - text.constData());
    return text;
}

QString BytesToForeign(std::string_view bytes) {
    return BytesToForeign(std::span<const std::string_view>(&bytes, 1));
}

std::string ForeignToBytes(const QString& text) {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(text.size()) + 16);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // A CR LF pair counts as one line end, so "a\r\nb" stays four bytes and "a\nb" grows to
        // four.
        if (c == u'\r' || c == u'\n' || c == 0x2028 || c == 0x2029) {
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            bytes += "\r\n";
        } else if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
                   text[i + 1].isLowSurrogate()) {
            // One question mark stands for the whole surrogate pair, not one for each half.
            bytes += '?';
            ++i;
        } else {
            const int b = UnicodeToByte(c);
            bytes += b > 0 ? static_cast<char>(b) : '?';
        }
    }
    return bytes;
}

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
    // Owned here until both formats are in, so an exception leaks nothing; after the release the
    // caller owns it.
    auto mime = std::make_unique<QMimeData>();
    mime->setText(BytesToForeign(pieces));
    mime->setData(QString::fromLatin1(BytesMimeType), exact);
    return mime.release();
}

QMimeData* MimeForBytes(std::string_view bytes) {
    return MimeForBytes(std::span<const std::string_view>(&bytes, 1));
}

// An empty optional means there was nothing to take; an empty string is a paste of empty text.
std::optional<std::string> BytesFromMime(const QMimeData* mime) {
    if (!mime)
        return std::nullopt;
    const QStringList formats = mime->formats();
    if (!RoomToFetch(mime, formats))
        return std::nullopt;
    if (formats.contains(QString::fromLatin1(BytesMimeType))) {
        const QByteArray bytes = mime->data(QString::fromLatin1(BytesMimeType));
        os::MakeSureOfRoom(static_cast<std::size_t>(bytes.size()));
        return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    }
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

} // namespace windows
