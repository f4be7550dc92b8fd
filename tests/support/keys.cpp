/*
 * Walks the text by UTF-16 unit and sends one Qt Test click per character, choosing the route by
 * the unit's value.
 */
#include "tests/support/keys.h"

#include <QTest>

namespace support {

void TypeKeys(QWidget* widget, const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // Tested before the ASCII range, which also holds the line feed.
        if (c == u'\n') {
            QTest::keyClick(widget, Qt::Key_Return);
        } else if (c.unicode() < 0x80) {
            QTest::keyClick(widget, static_cast<char>(c.unicode()));
        } else if (c.isHighSurrogate() && i + 1 < text.size()) {
            // Keys outside the first plane have no key code of their own.
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, text.mid(i, 2),
                                Qt::NoModifier);
            // Skips the low surrogate, already sent with its high one.
            ++i;
        } else {
            QTest::sendKeyEvent(QTest::Click, widget, static_cast<Qt::Key>(c.toUpper().unicode()),
                                QString(c), Qt::NoModifier);
        }
    }
}

} // namespace support
