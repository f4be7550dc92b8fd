// Draws the windows as a user meets them, for the documentation: the main
// window with a text, the Find window over it, with a message, the save
// question and the contact window.
// Run under an X server (scripts/screenshot.sh starts Xvfb).
#include "textview/textview.h"
#include "windows/findwindow.h"
#include "windows/program.h"
#include "windows/progresswindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <string>
#include <utility>

namespace {

bool Save(QWidget* window, const QString& path) {
    QTest::qWait(300);
    const QPixmap picture = window->grab();
    const bool saved = picture.save(path);
    std::printf("%s %s\n", saved ? "Saved" : "Could not save", qPrintable(path));
    return saved;
}

// Long work's window, taken from inside the work: an Encrypt of a text long
// enough to report, the window shown at once. The text goes back after.
bool SaveProgressWindow(TForm1& form, const QString& path) {
    const std::string shown = form.MemoText();
    std::string text;
    while (text.size() < (std::size_t(64) << 20))
        text += "A long text, long enough to take a while to encrypt.\r\n";
    form.SetMemoText(text);
    QTest::keyClicks(form.Edit2, QStringLiteral("Rain"));
    const int showAfter = std::exchange(windows::LongWork::showAfterMs, 0);
    bool saved = false;
    QTimer::singleShot(0, [&] {
        if (auto* window =
                qobject_cast<windows::ProgressWindow*>(QApplication::activeModalWidget()))
            saved = Save(window, path);
    });
    form.Encrypt1->trigger();
    windows::LongWork::showAfterMs = showAfter;
    form.SetMemoText(shown);
    return saved;
}

// The Find window as Ctrl+H opens it beside the text, having gone round the
// text's end to its one match: the screen where both windows are.
bool SaveFindWindow(TForm1& form, const QString& path) {
    form.Memo1->SetCaret(0);
    form.activateWindow();
    (void)QTest::qWaitForWindowActive(&form); // the key goes to it either way
    QTest::keyClick(form.Memo1, Qt::Key_H, Qt::ControlModifier);
    auto* find = form.findChild<windows::FindWindow*>();
    if (!find || !QTest::qWaitForWindowExposed(find)) {
        std::printf("Ctrl+H opened no Find window\n");
        return false;
    }
    find->FindField->setText(QStringLiteral("caf\u00E9"));
    QTest::keyClick(find->FindField, Qt::Key_Return);
    QTest::keyClick(find->FindField, Qt::Key_Return);
    QTest::qWait(300);
    const QRect area = form.frameGeometry().united(find->frameGeometry()).adjusted(-8, -8, 8, 8);
    const QPixmap picture =
        form.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    const bool saved = picture.save(path);
    std::printf("%s %s\n", saved ? "Saved" : "Could not save", qPrintable(path));
    find->hide();
    form.Memo1->MoveCaret(textview::Motion::End);
    return saved;
}

} // namespace

int main(int argc, char* argv[]) {
    windows::PrepareProcess();
    QApplication application(argc, argv);
    windows::SetUpApplication(application);
    const QString folder =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs/screenshots");
    QDir().mkpath(folder);

    windows::Program program;
    TForm1& form = program.form1;
    TForm2& contact = program.form2;
    program.Show();
    if (!QTest::qWaitForWindowExposed(&form))
        return 1;

    form.SetMemoText("Shopping list for Saturday:\r\n"
                     "bread, olives, caf\xE9 and cr\xE8me fra\xEE"
                     "che\r\n");
    form.Memo1->MoveCaret(textview::Motion::End);
    QTest::keyClicks(form.Memo1, QStringLiteral("and a good book"));
    QTest::keyClicks(form.Edit2, QStringLiteral("Rain"));
    bool ok = Save(&form, folder + QStringLiteral("/main-window.png"));
    ok = SaveFindWindow(form, folder + QStringLiteral("/find-window.png")) && ok;

    form.Encrypt1->trigger();
    ok = Save(&form, folder + QStringLiteral("/message.png")) && ok;

    ok = SaveProgressWindow(form, folder + QStringLiteral("/progress-window.png")) && ok;

    // The save question is modal: take it from inside its own event loop.
    QTimer::singleShot(400, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            ok = Save(box, folder + QStringLiteral("/save-question.png")) && ok;
            box->button(QMessageBox::No)->click();
        }
    });
    form.Quit1->trigger();
    if (!QTest::qWaitForWindowExposed(&contact))
        return 1;
    ok = Save(&contact, folder + QStringLiteral("/contact-window.png")) && ok;
    return ok ? 0 : 1;
}
