// What the window tests share: a shown main window with its contact window,
// typing as a keyboard delivers it, and files as bytes.
#pragma once

#include "modals.h"
#include "windows/program.h"

#include <QString>
#include <QTest>

#include <algorithm>
#include <string>
#include <string_view>

namespace wintest {

// The main window as main() sets it up, shown, with its contact window hidden.
// Every modal it opens goes through `modals`.
struct Windows {
    Windows();

    Modals modals;
    windows::Program program;
    TForm1& form = program.form1;
    TForm2& contact = program.form2;

    // Types into the text area, as the user does.
    void TypeText(const QString& text);
    bool Modified() const { return form.State().Modified != 0; }
};

// Sends each character of `text` as one key press: ASCII with its key, other
// characters as the text of a key, the way a keyboard layout delivers them.
// "\n" is the Enter key.
void Type(QWidget* widget, const QString& text);

// The text as the program's code page bytes; for expected values.
std::string Bytes(const QString& text);
QByteArray ToQt(std::string_view bytes);
std::string FromQt(const QByteArray& bytes);

// Empty when `seen` is the error box: critical, titled with the program's
// name, one Ok button, a message ending with its full stop.
QString ErrorBoxProblem(const SeenModal& seen);
// Empty when `seen` is the save question.
QString SaveQuestionProblem(const SeenModal& seen);

std::string ReadFile(const QString& path);
void WriteFile(const QString& path, std::string_view bytes);

} // namespace wintest

// Failed comparisons of bytes show the bytes.
template <> inline char* QTest::toString(const std::string& bytes) {
    return QTest::toString(
        QByteArray(bytes.data(), static_cast<qsizetype>(std::min<std::size_t>(bytes.size(), 200))));
}
