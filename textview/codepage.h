// The program's one code page, Windows-1252, fixed whatever the locale, so a
// file or a message means the same on every machine. The five bytes the code
// page leaves unassigned map to the control characters of the same number,
// which makes the table a bijection over all 256 bytes.
#pragma once

#include <QString>

#include <cstdint>
#include <string>
#include <string_view>

namespace textview {

char16_t ByteToUnicode(std::uint8_t byte);
// The byte of a character, or -1 when the code page has no such character.
int UnicodeToByte(char16_t c);
bool InCodePage(char16_t c);

QString BytesToUnicode(std::string_view bytes);
// Characters outside the code page become "?".
std::string UnicodeToBytes(const QString& text);

// The text with every character outside the code page replaced by "?"; a
// surrogate pair counts as one character.
QString KeepCodePage(const QString& text);

} // namespace textview
