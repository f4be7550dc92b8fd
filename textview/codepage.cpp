#include "textview/codepage.h"

#include <algorithm>
#include <array>
#include <utility>

namespace textview {

namespace {

constexpr std::array<char16_t, 32> High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The characters of bytes 0x80 to 0x9F, sorted, for the way back.
constexpr auto Reverse = [] {
    std::array<std::pair<char16_t, std::uint8_t>, 32> r{};
    for (std::size_t i = 0; i < High.size(); ++i)
        r[i] = {High[i], static_cast<std::uint8_t>(0x80 + i)};
    std::sort(r.begin(), r.end());
    return r;
}();

} // namespace

char16_t ByteToUnicode(std::uint8_t byte) {
    return byte >= 0x80 && byte < 0xA0 ? High[byte - 0x80] : char16_t(byte);
}

int UnicodeToByte(char16_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return c;
    auto it =
        std::lower_bound(Reverse.begin(), Reverse.end(), std::pair<char16_t, std::uint8_t>{c, 0});
    return it != Reverse.end() && it->first == c ? it->second : -1;
}

bool InCodePage(char16_t c) {
    return UnicodeToByte(c) >= 0;
}

QString BytesToUnicode(std::span<const std::string_view> pieces) {
    std::size_t size = 0;
    for (std::string_view piece : pieces)
        size += piece.size();
    QString text(static_cast<qsizetype>(size), Qt::Uninitialized);
    QChar* out = text.data();
    for (std::string_view piece : pieces)
        for (unsigned char b : piece)
            *out++ = QChar(ByteToUnicode(b));
    return text;
}

QString BytesToUnicode(std::string_view bytes) {
    return BytesToUnicode(std::span<const std::string_view>(&bytes, 1));
}

std::string UnicodeToBytes(QStringView text) {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(text.size()));
    for (QChar c : text) {
        const int b = UnicodeToByte(c.unicode());
        bytes += b < 0 ? '?' : static_cast<char>(b);
    }
    return bytes;
}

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

std::string ForeignToBytes(QStringView text) {
    text = text.left(text.indexOf(QChar(u'\0')));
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
            bytes += b >= 0 ? static_cast<char>(b) : '?';
        }
    }
    return bytes;
}

char16_t RowCharacter(std::uint8_t byte) {
    return byte == '\n' ? u'\u240A' : byte == '\r' ? u'\u240D' : ByteToUnicode(byte);
}

void MarkLoneLineEnds(QString& text, bool crBefore, bool lfAfter) {
    const qsizetype size = text.size();
    // Most texts have breaks and no lone end: nothing is written for them.
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c == u'\r') {
            const bool lf = i + 1 < size ? text.at(i + 1) == u'\n' : lfAfter;
            if (!lf)
                text[i] = QChar(RowCharacter('\r'));
        } else if (c == u'\n') {
            // A CR before stays a CR only when it makes a break with this LF.
            const bool cr = i > 0 ? text.at(i - 1) == u'\r' : crBefore;
            if (!cr)
                text[i] = QChar(RowCharacter('\n'));
        }
    }
}

QString BytesToReadable(std::string_view bytes, bool crBefore, bool lfAfter) {
    QString text = BytesToUnicode(bytes);
    MarkLoneLineEnds(text, crBefore, lfAfter);
    return text;
}

} // namespace textview
