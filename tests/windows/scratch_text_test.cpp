// The real main window with a result of Encrypt or Decrypt too large for
// the room (forced small): the text becomes the scratch file it was made
// in, mapped, beside the open file; Save as, Save and the emergency copy
// write it byte for byte, Undo and Redo make the other side again, and the
// scratch files go with the text that holds them.
#include "fixture.h"

#include "cipher/message.h"
#include "editor/coding.h"
#include "textview/textview.h"
#include "windows/endsignals.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>

#include <fstream>
#include <iterator>

using namespace windows_test;

namespace {

// Lines enough for several of the scratch road's slices.
std::string Prose() {
    std::string text;
    for (int i = 0; text.size() < (700 << 10); ++i)
        text += "Line " + std::to_string(i) + " of a text larger than its room\r\n";
    return text;
}

// The process's mappings of files no name leads to in `folder`.
int ScratchMappingsIn(const QString& folder) {
    std::ifstream maps("/proc/self/maps");
    const std::string marker = folder.toStdString() + "/#";
    int count = 0;
    for (std::string line; std::getline(maps, line);)
        count += line.find(marker) != std::string::npos && line.ends_with(" (deleted)");
    return count;
}

} // namespace

class ScratchTextTest : public QObject {
    Q_OBJECT
private slots:
    void init() { editor::TheCodingLimits() = {0, 64 << 10}; }
    void cleanup() { editor::TheCodingLimits() = {}; }
    void encryptedAndDecryptedTextsAreTheirScratchFiles();
};

void ScratchTextTest::encryptedAndDecryptedTextsAreTheirScratchFiles() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string text = Prose();
    const std::string message = cipher::EncryptMessage("pw", text);
    const QString name = dir.filePath(QStringLiteral("doc.txt"));
    RawWrite(name, text);
    Windows w;
    w.modals.Choose(name);
    w.form.Open1->trigger();
    QVERIFY2(w.modals.Finished(), qPrintable(w.modals.Problems()));

    TypeKeys(w.form.Edit2, QStringLiteral("pw"));
    w.form.Encrypt1->trigger();
    QVERIFY(w.form.MemoText() == message);
    QCOMPARE(ScratchMappingsIn(dir.path()), 1);
    // Saved as the scratch file maps it, and kept when the run ends.
    const QString saved = dir.filePath(QStringLiteral("message.txt"));
    w.modals.Choose(saved);
    w.form.Saveas1->trigger();
    QVERIFY2(w.modals.Finished(), qPrintable(w.modals.Problems()));
    QVERIFY(RawRead(saved) == message);
    QTest::keyClicks(w.form.Memo1, QStringLiteral("x"));
    QTest::keyClick(w.form.Memo1, Qt::Key_Backspace);
    QVERIFY(w.Modified());
    windows::KeepUnsavedText(w.form);
    QVERIFY(RawRead(saved + QStringLiteral(".save")) == message);

    TypeKeys(w.form.Edit2, QStringLiteral("pw"));
    w.form.Decrypting1->trigger();
    QVERIFY2(w.modals.Finished(), qPrintable(w.modals.Problems()));
    QVERIFY(w.form.MemoText() == text);
    // The message's file stays as the step Undo takes back.
    QCOMPARE(ScratchMappingsIn(dir.path()), 2);
    w.form.Save1->trigger();
    QVERIFY2(w.modals.Finished(), qPrintable(w.modals.Problems()));
    QVERIFY(RawRead(saved) == text);

    // Back to the message, and past the key and its Backspace to the text
    // that the message's Undo makes again.
    w.form.Memo1->undo();
    QVERIFY(w.form.MemoText() == message);
    w.form.Memo1->undo();
    w.form.Memo1->undo();
    QVERIFY(w.form.MemoText() == message);
    w.form.Memo1->undo();
    QVERIFY(w.form.MemoText() == text);
    w.form.Memo1->redo();
    QVERIFY(w.form.MemoText() == message);

    // A new text lets every scratch file go.
    w.modals.Click(QMessageBox::No);
    w.form.New1->trigger();
    QVERIFY2(w.modals.Finished(), qPrintable(w.modals.Problems()));
    QCOMPARE(ScratchMappingsIn(dir.path()), 0);
    QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
             (QStringList{QStringLiteral("doc.txt"), QStringLiteral("message.txt"),
                          QStringLiteral("message.txt.save")}));
}

QTEST_MAIN(ScratchTextTest)
#include "scratch_text_test.moc"
