// Bytes between the standard types and Qt's, for the suites on Qt Test:
// QCOMPARE prints nothing of a std::string by itself.
#pragma once

#include "tests/support/raw_file.h"

#include <QByteArray>
#include <QString>
#include <QTest>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

namespace support {

inline QByteArray ToQt(std::string_view bytes) {
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

inline std::string FromQt(const QByteArray& bytes) {
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// The raw file access of raw_file.h by a Qt path (Qt names files in UTF-8).
inline std::optional<std::string> RawRead(const QString& name) {
    return RawRead(name.toStdString());
}
inline void RawWrite(const QString& name, std::string_view bytes) {
    RawWrite(name.toStdString(), bytes);
}

} // namespace support

// Failed comparisons of bytes show the bytes, the first 200 of them.
template <> inline char* QTest::toString(const std::string& bytes) {
    return QTest::toString(
        QByteArray(bytes.data(), static_cast<qsizetype>(std::min<std::size_t>(bytes.size(), 200))));
}
template <> inline char* QTest::toString(const std::optional<std::string>& bytes) {
    return bytes ? QTest::toString(*bytes) : qstrdup("(no such file)");
}
