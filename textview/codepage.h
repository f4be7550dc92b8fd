// The program's one code page, Windows-1252, fixed whatever the locale, so a
// file or a message means the same on every machine, and every conversion
// between its bytes and Qt's characters, each with one rule. The five bytes
// the code page leaves unassigned map to the control characters of the same
// number, which makes the table a bijection over all 256 bytes.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include "textmodel/pieces.h"
#include <cstdint>

#include <span>
#include <string>
#include <string_view>

namespace textview {

char16_t ByteToUnicode(std::uint8_t byte);
// The byte of a character, or -1 when the code page has no such character.
int UnicodeToByte(char16_t c);
bool InCodePage(char16_t c);

// One character a byte and one byte a character, so an offset into the
// one is an offset into the other: what the view draws, what a screen
// reader reads, the password field. A character outside the code page
// becomes "?" on the way back.
QString BytesToUnicode(std::string_view bytes);
QString BytesToUnicode(const textmodel::Pieces& pieces);
std::string UnicodeToBytes(QStringView text);

// The text for other programs: a line break (CR LF) is "\n", every other
// byte its character.
QString BytesToForeign(const textmodel::Pieces& pieces);
QString BytesToForeign(std::string_view bytes);
// The same text as UTF-8, made straight from the bytes, and its length.
QByteArray BytesToForeignUtf8(std::string_view bytes);
std::size_t ForeignUtf8Size(std::string_view bytes);
std::size_t ForeignUtf8Size(const textmodel::Pieces& pieces);

// Text that comes in from outside, typed, composed, pasted, dropped or
// written by a screen reader: every line end ("\r\n", "\r", "\n", U+2028,
// U+2029) becomes a line break (CR LF); a surrogate pair, a lone surrogate
// and every character outside the code page become one "?"; a NUL ends it,
// as it ends every text given to the text area.
std::string ForeignToBytes(QStringView text);
// The same in two steps, for bytes written where they are to stay: how many
// there are, and the bytes written at `out`, as many of them as `room`
// holds; returns how many it wrote.
std::size_t ForeignBytesSize(QStringView text);
std::size_t ForeignToBytes(QStringView text, char* out, std::size_t room);

} // namespace textview
