/*
 * Brings up the main window for a test and judges the boxes it opened. Constructing Windows shows
 * and activates the form; a test then types, triggers commands and can hand a recorded SeenModal
 * to one of the checkers. These return a description of what really appeared, or an empty string
 * when the box is right, so a failing test can print it.
 */
#include "fixture.h"

#include "textview/codepage.h"
#include "textview/textview.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QTest>

namespace windows_test {

Windows::Windows() {
    // The clipboard outlives the windows; nothing of an earlier test is pasted.
    QGuiApplication::clipboard()->clear();
    // The modals member is declared before program, so its polling timer is already running when
    // the form appears.
    program.Show();
    form.activateWindow();
    // A timeout here gives a warning and the test still runs.
    if (!QTest::qWaitForWindowActive(&form))
        qWarning("the main window did not become active");
}

void Windows::TypeText(const QString& text) {
    TypeKeys(form.Memo1, text);
}

std::string Bytes(const QString& text) {
    return textview::UnicodeToBytes(text);
}

QString ErrorBoxProblem(const SeenModal& seen) {
    if (seen.className != QStringLiteral("QMessageBox") || seen.icon != QMessageBox::Critical ||
        seen.title != QCoreApplication::applicationName() || seen.buttons != QMessageBox::Ok ||
        seen.text.isEmpty() || !seen.text.endsWith(u'.'))
        return QStringLiteral("not the error box: %1 \"%2\" saying \"%3\", icon %4, buttons %5")
            .arg(seen.className, seen.title, seen.text)
            .arg(int(seen.icon))
            .arg(int(seen.buttons));
    return {};
}

QString SaveQuestionProblem(const SeenModal& seen) {
    // The buttons behind the keys count too: Enter must mean Yes and Esc must mean Cancel.
    if (seen.className != QStringLiteral("QMessageBox") ||
        seen.title != QStringLiteral("Confirm") ||
        seen.text != QStringLiteral("Do you want to save before?") ||
        seen.icon != QMessageBox::Question ||
        seen.buttons != (QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel) ||
        seen.defaultButton != QMessageBox::Yes || seen.escapeButton != QMessageBox::Cancel)
        return QStringLiteral("not the save question: %1 \"%2\" saying \"%3\", icon %4, "
                              "buttons %5, default %6, escape %7")
            .arg(seen.className, seen.title, seen.text)
            .arg(int(seen.icon))
            .arg(int(seen.buttons))
            .arg(int(seen.defaultButton))
            .arg(int(seen.escapeButton));
    return {};
}

} // namespace windows_test
