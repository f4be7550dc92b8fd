#include "textview/codepage.h"

#include "os/room.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace textview {

namespace {

// Entry i belongs to byte 0x80 + i. No entry repeats or falls in a range that UnicodeToByte
// answers by number alone, so each has one way back.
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

// Each byte's UTF-8, for the text given to others.
struct Utf8 {
    std::uint8_t size;
    std::array<char, 3> bytes;
};
constexpr auto Utf8Of = [] {
    std::array<Utf8, 256> table{};
    for (std::size_t b = 0; b < table.size(); ++b) {
        const char16_t c = b >= 0x80 && b < 0xA0 ? High[b - 0x80] : char16_t(b);
        Utf8& u = table[b];
        if (c < 0x80) {
            u = {1, {static_cast<char>(c), 0, 0}};
        } else if (c < 0x800) {
            u = {2, {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F)), 0}};
        } else {
            u = {3,
                 {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                  static_cast<char>(0x80 | (c & 0x3F))}};
        }
    }
    return table;
}();

// Text is taken 16 bytes or 16 characters at a time: a bit for each one the
// table or a line end has to decide, none for one that is copied as it is.
constexpr std::ptrdiff_t Block = 16;

// Bytes that are their own UTF-8: ASCII, but a CR, which is left out before
// an LF.
unsigned SpecialBytes(const char* p) {
#if defined(__SSE2__)
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(x, _mm_cmpeq_epi8(x, _mm_set1_epi8('\r')))));
#else
    unsigned mask = 0;
    for (int i = 0; i < Block; ++i)
        if (static_cast<unsigned char>(p[i]) >= 0x80 || p[i] == '\r')
            mask |= 1u << i;
    return mask;
#endif
}

// Characters that are their own byte: all below U+0100 but U+0080 to U+009F,
// the line ends and the NUL that ends a text. Their bytes are written at
// `out` (16 of them), whatever the mask says.
unsigned SpecialUnits(const char16_t* p, char* out) {
#if defined(__SSE2__)
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
    const __m128i low = _mm_set1_epi16(0xFF);
    const __m128i high = _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8));
    const __m128i bytes = _mm_packus_epi16(_mm_and_si128(a, low), _mm_and_si128(b, low));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
    const __m128i zero = _mm_setzero_si128();
    const __m128i special = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(_mm_and_si128(bytes, _mm_set1_epi8(static_cast<char>(0xE0))),
                                    _mm_set1_epi8(static_cast<char>(0x80))),
                     _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r'))),
        _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(bytes, zero)));
    const unsigned wide = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(high, zero)));
    return (wide | static_cast<unsigned>(_mm_movemask_epi8(special))) & 0xFFFF;
#else
    unsigned mask = 0;
    for (int i = 0; i < Block; ++i) {
        const char16_t c = p[i];
        out[i] = static_cast<char>(c);
        if (c > 0xFF || (c >= 0x80 && c < 0xA0) || c == u'\r' || c == u'\n' || c == 0)
            mask |= 1u << i;
    }
    return mask;
#endif
}

// The UTF-8 of the byte at p, nothing for the CR of a line break.
std::size_t Utf8SizeAt(const char* p, const char* end) {
    const auto b = static_cast<unsigned char>(*p);
    return b == '\r' && p + 1 < end && p[1] == '\n' ? 0 : Utf8Of[b].size;
}

char* PutUtf8(const char* p, const char* end, char* out) {
    const auto b = static_cast<unsigned char>(*p);
    if (b == '\r' && p + 1 < end && p[1] == '\n')
        return out;
    const Utf8& u = Utf8Of[b];
    std::memcpy(out, u.bytes.data(), u.size);
    return out + u.size;
}

// How many bytes the character at p adds under that rule, given the one
// before it (a pair's second half and the LF of a CR LF add none).
std::size_t ForeignSizeAt(const char16_t* p, const char16_t* begin) {
    const char16_t c = *p;
    if (c == u'\r' || c == 0x2028 || c == 0x2029)
        return 2;
    if (c == u'\n')
        return p > begin && p[-1] == u'\r' ? 0 : 2;
    // A high surrogate is never a pair's second half, so one before a low
    // one always makes a pair with it.
    if (QChar::isLowSurrogate(c) && p > begin && QChar::isHighSurrogate(p[-1]))
        return 0;
    return 1;
}

// The bytes of [begin, end) under that rule, up to a NUL: the NUL is found
// in the same pass, never looked for on its own.
std::size_t ForeignSize(const char16_t* begin, const char16_t* end) {
    std::size_t size = 0;
    const char16_t* p = begin;
    char scratch[Block];
    for (; end - p >= Block; p += Block) {
        unsigned mask = SpecialUnits(p, scratch);
        if (mask == 0) {
            size += Block;
            continue;
        }
        std::size_t here = static_cast<std::size_t>(Block - std::popcount(mask));
        bool nul = false;
        for (; mask != 0 && !nul; mask &= mask - 1) {
            const char16_t* at = p + std::countr_zero(mask);
            nul = *at == 0;
            here += nul ? 0 : ForeignSizeAt(at, begin);
        }
        if (nul)
            break; // this block again, a character at a time, up to the NUL
        size += here;
    }
    for (; p < end && *p != 0; ++p)
        size += ForeignSizeAt(p, begin);
    return size;
}

// The one rule for text from outside, for the character at p: writes its
// byte or bytes and returns where the next character starts.
const char16_t* PutForeign(const char16_t* p, const char16_t* end, char*& out) {
    const char16_t c = *p;
    if (c == u'\r' || c == u'\n' || c == 0x2028 || c == 0x2029) {
        *out++ = '\r';
        *out++ = '\n';
        return c == u'\r' && p + 1 < end && p[1] == u'\n' ? p + 2 : p + 1;
    }
    if (QChar::isHighSurrogate(c) && p + 1 < end && QChar::isLowSurrogate(p[1])) {
        *out++ = '?';
        return p + 2;
    }
    const int b = UnicodeToByte(c);
    *out++ = b >= 0 ? static_cast<char>(b) : '?';
    return p + 1;
}

// Writes the bytes of the text from p on at `out`, up to a NUL, the end, or
// as far as [out, outEnd) holds them; the text starts at `begin`. Returns
// where it stopped in the text; `out` is moved on past what it wrote.
const char16_t* WriteForeign(const char16_t* begin, const char16_t* p, const char16_t* end,
                             char*& out, char* const outEnd) {
    // A block is written whole and then in part kept, so it needs room for
    // 16, and for a line break after 15 of them.
    while (end - p >= Block && outEnd - out > Block) {
        const unsigned mask = SpecialUnits(p, out);
        if (mask == 0) {
            out += Block;
            p += Block;
            continue;
        }
        const int plain = std::countr_zero(mask);
        out += plain;
        p += plain;
        if (*p == 0)
            return p;
        p = PutForeign(p, end, out);
    }
    while (p < end && *p != 0 &&
           outEnd - out >= static_cast<std::ptrdiff_t>(ForeignSizeAt(p, begin)))
        p = PutForeign(p, end, out);
    return p;
}

} // namespace

char16_t ByteToUnicode(std::uint8_t byte) {
    return byte >= 0x80 && byte < 0xA0 ? High[byte - 0x80] : char16_t(byte);
}

int UnicodeToByte(char16_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return c;
    // The 0 sorts before any stored byte, so the search lands on the entry for c if there is one.
    // U+20AC finds 0x80; U+0080 stops at the entry for U+0081 and gives -1.
    auto it =
        std::lower_bound(Reverse.begin(), Reverse.end(), std::pair<char16_t, std::uint8_t>{c, 0});
    return it != Reverse.end() && it->first == c ? it->second : -1;
}

bool InCodePage(char16_t c) {
    return UnicodeToByte(c) >= 0;
}

QString BytesToUnicode(const textmodel::Pieces& pieces) {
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
    return BytesToUnicode(textmodel::Pieces(bytes));
}

std::string UnicodeToBytes(QStringView text) {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(text.size()));
    for (QChar c : text) {
        const int b = UnicodeToByte(c.unicode());
        // One "?" for each UTF-16 unit, so a surrogate pair gives two here, where ForeignToBytes
        // gives one.
        bytes += b < 0 ? '?' : static_cast<char>(b);
    }
    return bytes;
}

QString BytesToForeign(const textmodel::Pieces& pieces) {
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
    return BytesToForeign(textmodel::Pieces(bytes));
}

std::size_t ForeignUtf8Size(std::string_view bytes) {
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    std::size_t size = 0;
    for (; end - p >= Block; p += Block) {
        unsigned mask = SpecialBytes(p);
        size += static_cast<std::size_t>(Block - std::popcount(mask));
        for (; mask != 0; mask &= mask - 1)
            size += Utf8SizeAt(p + std::countr_zero(mask), end);
    }
    for (; p < end; ++p)
        size += Utf8SizeAt(p, end);
    return size;
}

std::size_t ForeignUtf8Size(const textmodel::Pieces& pieces) {
    std::size_t size = 0;
    bool cr = false; // the last piece ended in a CR
    for (std::string_view piece : pieces) {
        if (piece.empty())
            continue;
        if (cr && piece.front() == '\n')
            --size; // that CR and this LF are one line break
        size += ForeignUtf8Size(piece);
        cr = piece.back() == '\r';
    }
    return size;
}

QByteArray BytesToForeignUtf8(std::string_view bytes) {
    QByteArray utf8(static_cast<qsizetype>(ForeignUtf8Size(bytes)), Qt::Uninitialized);
    os::MakePagesNow(utf8.data(), static_cast<std::size_t>(utf8.size()));
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    char* out = utf8.data();
    char* const outEnd = out + utf8.size();
    // A block is written whole and then in part written over, so it needs
    // room for 16.
    while (end - p >= Block && outEnd - out >= Block) {
        std::memcpy(out, p, Block);
        const unsigned mask = SpecialBytes(p);
        if (mask == 0) {
            out += Block;
            p += Block;
            continue;
        }
        const int plain = std::countr_zero(mask);
        out = PutUtf8(p + plain, end, out + plain);
        p += plain + 1;
    }
    for (; p < end; ++p)
        out = PutUtf8(p, end, out);
    return utf8;
}

std::size_t ForeignBytesSize(QStringView text) {
    return ForeignSize(text.utf16(), text.utf16() + text.size());
}

std::size_t ForeignToBytes(QStringView text, char* out, std::size_t room) {
    const char16_t* const begin = text.utf16();
    char* const start = out;
    WriteForeign(begin, begin, begin + text.size(), out, out + room);
    return static_cast<std::size_t>(out - start);
}

std::string ForeignToBytes(QStringView text) {
    const char16_t* const begin = text.utf16();
    const char16_t* p = begin;
    const char16_t* const end = p + text.size();
    // Counted first, so that the bytes are given their pages at once, not a
    // fault each.
    const std::size_t size = ForeignSize(p, end);
    std::string bytes;
    bytes.reserve(size);
    os::MakePagesNow(bytes.data(), size);
    // Slices go through a small buffer, so that the fast path writes
    // through a plain pointer.
    constexpr std::ptrdiff_t Slice = 4096;
    char buffer[2 * Slice + Block];
    while (p < end && *p != 0) {
        char* out = buffer;
        p = WriteForeign(begin, p, end, out, buffer + sizeof buffer);
        bytes.append(buffer, static_cast<std::size_t>(out - buffer));
    }
    return bytes;
}

} // namespace textview
