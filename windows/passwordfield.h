// The password field's rules: only what the code page has and no separator
// can be typed, no menu chord types a letter, and the characters show as "*".
#pragma once

class QLineEdit;

namespace windows {

// Gives `field` the rules; the field owns what they are made of.
void MakePasswordField(QLineEdit* field);

} // namespace windows
