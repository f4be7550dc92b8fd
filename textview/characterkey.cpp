/*
 * Sorts key presses into menu chords and typing by modifiers and key code, turning to the event's
 * text only where the code does not settle it.
 */
#include "textview/characterkey.h"

#include <QKeyEvent>

namespace textview {

bool IsMenuChord(const QKeyEvent& event) {
    const Qt::KeyboardModifiers mods = event.modifiers();
    return (mods & Qt::AltModifier) && !(mods & Qt::ControlModifier) &&
           !(mods & Qt::GroupSwitchModifier);
}

bool ProducesCharacterCode(const QKeyEvent& event) {
    if (IsMenuChord(event))
        return false;
    const int key = event.key();
    // Asked before the Meta test, so these count even with Meta held.
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Backspace ||
        key == Qt::Key_Escape)
        return true;
    if (event.modifiers() & Qt::MetaModifier)
        return false;
    // Qt numbers its non-character keys from Key_Escape up, Tab and Delete among them; character
    // keys lie below. Ctrl+C has the code of C and so counts.
    const bool characterKey = key > 0 && key < Qt::Key_Escape;
    // Keys that a layout gives no key code of their own still carry their text.
    const bool unnamedKey = (key == 0 || key == Qt::Key_unknown) && !event.text().isEmpty() &&
                            event.text()[0].isPrint();
    return characterKey || unnamedKey;
}

bool MenuChordWouldType(const QKeyEvent& event) {
    return IsMenuChord(event) && !event.text().isEmpty();
}

} // namespace textview
