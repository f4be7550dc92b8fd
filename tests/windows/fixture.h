// What the window tests share: a shown main window with its contact window,
// and the boxes it must show.
#pragma once

#include "modals.h"
#include "tests/support/keys.h"
#include "tests/support/qt_bytes.h"
#include "windows/program.h"

#include <QString>
#include <QTest>

#include <string>

namespace windows_test {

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

using support::FromQt;
using support::RawRead;
using support::RawWrite;
using support::ToQt;
using support::TypeKeys;

// The text as the program's code page bytes; for expected values.
std::string Bytes(const QString& text);

// Empty when `seen` is the error box: critical, titled with the program's
// name, one Ok button, a message ending with its full stop.
QString ErrorBoxProblem(const SeenModal& seen);
// Empty when `seen` is the save question.
QString SaveQuestionProblem(const SeenModal& seen);

} // namespace windows_test
