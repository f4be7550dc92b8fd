#include "windows/clipboardformats.h"

#include "os/room.h"
#include "windows/codepage.h"

#include <QMimeData>
#include <QStringList>

namespace windows {

QString BytesToForeign(std::string_view bytes) {
    QString text(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    QChar* out = text.data();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            *out++ = QChar(u'\n');
            ++i;
        } else {
            *out++ = QChar(ByteToUnicode(static_cast<unsigned char>(bytes[i])));
        }
    }
    text.truncate(out - text.constData());
    return text;
}

std::string ForeignToBytes(const QString& text) {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(text.size()) + 16);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'\r' || c == u'\n' || c == 0x2028 || c == 0x2029) {
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            bytes += "\r\n";
        } else if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
                   text[i + 1].isLowSurrogate()) {
            bytes += '?';
            ++i;
        } else {
            const int b = UnicodeToByte(c);
            bytes += b > 0 ? static_cast<char>(b) : '?';
        }
    }
    return bytes;
}

QMimeData* MimeForBytes(std::string_view bytes) {
    auto* mime = new QMimeData;
    mime->setText(BytesToForeign(bytes));
    mime->setData(QString::fromLatin1(BytesMimeType),
                  QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    return mime;
}

std::optional<std::string> BytesFromMime(const QMimeData* mime) {
    if (!mime)
        return std::nullopt;
    const QStringList formats = mime->formats();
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
