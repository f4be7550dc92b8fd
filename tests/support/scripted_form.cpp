/*
 * Drives the real form through its own menu action and password field.
 */
#include "tests/support/scripted_form.h"

#include "tests/support/keys.h"
#include "textview/codepage.h"

#include <QLineEdit>

namespace support {

void ScriptedForm::OpenThroughMenu(const std::string& name) {
    // Queued before the trigger, since the command asks for it.
    openAnswers.push_back(name);
    Open1->trigger();
}

void ScriptedForm::TypePassword(std::string_view bytes) {
    Edit2->clear();
    TypeKeys(Edit2, textview::BytesToUnicode(bytes));
}

} // namespace support
