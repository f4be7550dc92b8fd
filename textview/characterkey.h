// What a key press means for typing, decided from its key code and modifiers
// (a real X server gives Delete the text "\x7F" and Tab "\x09", so the text
// alone says too little). Shared by every control the user types into.
#pragma once

class QKeyEvent;

namespace textview {

// Alt held without Ctrl and without AltGr: the chord belongs to the menus,
// so the key must type nothing and does not count as typed. (Ctrl+Alt is how
// some platforms deliver AltGr; X11 reports it as the group switch.)
bool IsMenuChord(const QKeyEvent& event);

// The key produces a character code, control characters included (letters,
// digits, Enter, Backspace, Esc, Ctrl+C ...), so it counts as typing for the
// modification mark; Delete, Tab, arrows and menu chords do not.
bool ProducesCharacterCode(const QKeyEvent& event);

// A menu chord that a text control would otherwise take as typing (it carries
// a text, be it a letter or "\r"): it must be kept from the control.
bool MenuChordWouldType(const QKeyEvent& event);

} // namespace textview
