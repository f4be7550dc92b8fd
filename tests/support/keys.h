// Typing as a keyboard delivers it, for the tests and benchmarks that drive
// the real widgets.
#pragma once

#include <QString>

class QWidget;

namespace support {

// Sends each character of `text` as one key press: ASCII with its key, other
// characters as the text of a key, the way a keyboard layout delivers them.
// "\n" is the Enter key.
void TypeKeys(QWidget* widget, const QString& text);

} // namespace support
