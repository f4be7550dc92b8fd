#include "fixture.h"

#include "windows/codepage.h"
#include "windows/textview.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QTest>

namespace wintest {

Windows::Windows() {
    // The clipboard outlives the windows; nothing of an earlier test is pasted.
    QGuiApplication::clipboard()->clear();
    program.Show();
    form.activateWindow();
    if (!QTest::qWaitForWindowActive(&form))
        qWarning("the main window did not become active");
}

void Windows::TypeText(const QString& text) {
    Type(form.Memo1, text);
}

void Type(QWidget* widget, const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\n') {
            QTest::keyClick(widget, Qt::Key_Return);
        } else if (c.unicode() < 0x80) {
            QTest::keyClick(widget, static_cast<char>(c.unicode()));
        } else if (c.isHighSurrogate() && i + 1 < text.size()) {
            // Keys outside the first plane have no key code of their own.
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, text.mid(i, 2),
                                Qt::NoModifier);
            ++i;
        } else {
            QTest::sendKeyEvent(QTest::Click, widget, static_cast<Qt::Key>(c.toUpper().unicode()),
                                QString(c), Qt::NoModifier);
        }
    }
}

std::string Bytes(const QString& text) {
    return windows::UnicodeToBytes(text);
}

QByteArray ToQt(std::string_view bytes) {
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string FromQt(const QByteArray& bytes) {
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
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

std::string ReadFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<cannot read " + path.toStdString() + ">";
    return FromQt(file.readAll());
}

void WriteFile(const QString& path, std::string_view bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(ToQt(bytes)) != static_cast<qint64>(bytes.size()))
        qFatal("cannot write the fixture file %s", qPrintable(path));
}

} // namespace wintest
