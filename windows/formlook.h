// The look both windows share: the form font, the button-face background,
// the program's icon and positions given for the window's outer frame.
#pragma once

#include <QFont>

class QWidget;

namespace windows {

// "MS Sans Serif" at a character height in pixels, or a sans-serif of the
// same height where it is not installed.
QFont FormFont(int pixels = 11, bool bold = false);
void UseFormLook(QWidget* form);
// Places a top-level window by its outer frame, as the window system counts.
void SetFormGeometry(QWidget* form, int left, int top, int width, int height);

} // namespace windows
