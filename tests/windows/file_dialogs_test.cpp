// The file dialogs as the user meets them: where Open starts, and a save
// dialog that writes the name chosen whatever type is picked in its list.
#include "fixture.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QUrl>

using namespace windows_test;

namespace {

// Looked up by the object name Qt gives the type list in its own widget dialog; a dialog without
// that child gives null, and the save test uses the result unchecked.
QComboBox* Types(QFileDialog* dialog) {
    return dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
}

QLineEdit* NameField(QFileDialog* dialog) {
    return dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
}

// What a dialog showed when it came up.
struct Start {
    QString folder;
    QString name;
};

// The folder is made absolute so that it compares equal to plain paths. A missing name field gives
// a marker text, which fails the comparison with an empty name instead of dereferencing null.
Start Look(QFileDialog* dialog) {
    return {QDir(dialog->directory()).absolutePath(),
            NameField(dialog) ? NameField(dialog)->text() : QStringLiteral("<no name field>")};
}

} // namespace

// Each test makes its own temporary folder and Windows. The handler for a dialog is set on
// w.modals before the menu action that opens it is triggered, and Finished() is checked
// afterwards.
class FileDialogsTest : public QObject {
    Q_OBJECT
private slots:
    void saveWritesTheNameChosen_data();
    void saveWritesTheNameChosen();
    void openStartsWhereTheUserWorks();
    void placesAndWholeColumns();
};

void FileDialogsTest::saveWritesTheNameChosen_data() {
    QTest::addColumn<QString>("typed"); // empty: the proposed name stays
    QTest::addColumn<QString>("keys");  // D and U: Down and Up in the type list
    // The bare file name expected in the test's folder, exactly as chosen: "reply" must not become
    // "reply.txt" when Texte Files is picked again.
    QTest::addColumn<QString>("written");
    QTest::newRow("proposed, All Files then Texte Files")
        << QString() << QStringLiteral("DU") << QStringLiteral("msg.dat");
    QTest::newRow("typed, Texte Files picked again")
        << QStringLiteral("reply.dat") << QStringLiteral("DU") << QStringLiteral("reply.dat");
    QTest::newRow("typed without extension, All Files then Texte Files")
        << QStringLiteral("reply") << QStringLiteral("DU") << QStringLiteral("reply");
}

void FileDialogsTest::saveWritesTheNameChosen() {
    QFETCH(QString, typed);
    QFETCH(QString, keys);
    QFETCH(QString, written);
    QTemporaryDir dir;
    const QString proposed = dir.filePath(QStringLiteral("msg.dat"));
    RawWrite(proposed, "old\r\n");
    RawWrite(dir.filePath(QStringLiteral("other.txt")), "other\r\n");
    RawWrite(dir.filePath(QStringLiteral("other.md")), "other\r\n");
    Windows w;
    w.modals.Choose(proposed);
    w.form.Open1->trigger();
    QVERIFY2(w.modals.Finished(), qPrintable(w.modals.Problems()));
    w.TypeText(QStringLiteral("new "));

    // Filled inside the handler below, which gets its dialog only once Saveas1 is triggered, so it
    // is read after that.
    QStringList shownAfter; // the type list still filters the view
    w.modals.Answer([&](QFileDialog* dialog) {
        auto* model = dialog->findChild<QFileSystemModel*>();
        if (!typed.isEmpty()) {
            // Typing over the proposal unselects it in the list only from the
            // focused field, as the user types.
            dialog->activateWindow();
            // Only a warning, so the run goes on and the comparisons after the dialog decide.
            if (!QTest::qWaitForWindowActive(dialog))
                qWarning("the save dialog did not become active");
            NameField(dialog)->setFocus();
            // Selects the whole proposal, so that the typed name replaces it and is not added to
            // it.
            QTest::keyClick(NameField(dialog), Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(NameField(dialog), typed);
        }
        // One step in the type list for each letter, with the filters noted after each: "DU"
        // leaves two entries, the first after Down, the second after Up.
        for (QChar key : keys) {
            QTest::keyClick(Types(dialog), key == u'D' ? Qt::Key_Down : Qt::Key_Up);
            shownAfter << (model ? model->nameFilters().join(u' ') : QStringLiteral("<no model>"));
        }
        // Sent to the name field, not to the type list that had the last keys, so the dialog is
        // accepted with the name standing there.
        QTest::keyClick(NameField(dialog), Qt::Key_Return);
    });
    w.form.Saveas1->trigger();
    QVERIFY2(w.modals.Finished(), qPrintable(w.modals.Problems()));

    QCOMPARE(w.form.State().CurrentFileName, dir.filePath(written).toStdString());
    // The text was typed in front of what was opened: "new " and then "old" with its one line
    // break.
    QCOMPARE(RawRead(dir.filePath(written)), std::string("new old\r\n"));
    QStringList files = QDir(dir.path()).entryList(QDir::Files);
    files.sort();
    QStringList expected{QStringLiteral("msg.dat"), QStringLiteral("other.md"),
                         QStringLiteral("other.txt"), written};
    // In the first row the name written is msg.dat itself, which leaves three names; the other
    // rows have four. A stray file such as msg.txt would make the lists differ.
    expected.removeDuplicates();
    expected.sort();
    QCOMPARE(files, expected);
    // value() gives an empty string where no entry was made, so a handler that noted nothing fails
    // here without an index out of range.
    QCOMPARE(shownAfter.value(0), QStringLiteral("*"));
    QCOMPARE(shownAfter.value(1), QStringLiteral("*.txt *.TXT *.Txt"));
}

// The current file's folder, else that of the last file chosen in this run,
// else home; the name field always empty.
void FileDialogsTest::openStartsWhereTheUserWorks() {
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a"));
    const QString b = dir.filePath(QStringLiteral("b"));
    const QString c = dir.filePath(QStringLiteral("c"));
    for (const QString& folder : {a, b, c})
        QVERIFY(QDir().mkpath(folder));
    RawWrite(a + QStringLiteral("/x.txt"), "x\r\n");
    Windows w;
    QList<Start> starts;
    // A failed check inside this lambda leaves only the lambda, not the test; the count compared
    // further down notices a look that did not take place.
    auto lookAtOpen = [&] {
        w.modals.Inspect([&](QFileDialog* dialog) { starts << Look(dialog); });
        w.form.Open1->trigger();
        QVERIFY2(w.modals.Finished(), qPrintable(w.modals.Problems()));
    };
    auto open = [&](const QString& path) {
        w.modals.Choose(path);
        w.form.Open1->trigger();
        QVERIFY2(w.modals.Finished(), qPrintable(w.modals.Problems()));
    };
    auto newText = [&] {
        w.form.New1->trigger();
        QVERIFY2(w.modals.Finished(), qPrintable(w.modals.Problems()));
    };

    lookAtOpen(); // nothing chosen yet: home
    open(a + QStringLiteral("/x.txt"));
    lookAtOpen(); // the current file's folder
    newText();
    lookAtOpen(); // the last file chosen
    w.modals.Choose(b + QStringLiteral("/y.txt"));
    w.form.Saveas1->trigger();
    QVERIFY2(w.modals.Finished(), qPrintable(w.modals.Problems()));
    lookAtOpen();                         // a save chooses a file too
    open(c + QStringLiteral("/new.txt")); // a name that does not exist yet
    newText();
    // The new text has already let go of the current file, so only the last folder chosen is tried
    // here. It falls back to home, not to b, which was chosen before it.
    QVERIFY(QDir(c).removeRecursively());
    lookAtOpen(); // the last folder is gone: home
    open(b + QStringLiteral("/y.txt"));
    // No new text this time: the current file and the last one chosen both point into the folder
    // removed.
    QVERIFY(QDir(b).removeRecursively());
    lookAtOpen(); // the current file's folder is gone, and it was the last one

    const QString home = QDir::homePath();
    // One entry for each lookAtOpen() above, in the order of the calls.
    const QList<QString> folders{home, a, a, b, home, home};
    // Must come before the loop, which uses one index for both lists.
    QCOMPARE(starts.size(), folders.size());
    for (qsizetype i = 0; i < starts.size(); ++i) {
        QCOMPARE(starts[i].folder, folders[i]);
        QCOMPARE(starts[i].name, QString());
    }

    // Save as with no current file starts in the last file's folder as well.
    open(a + QStringLiteral("/x.txt"));
    // Drops the current file, so that folder a can come only from the last choice.
    newText();
    Start saveStart;
    w.modals.Inspect([&](QFileDialog* dialog) { saveStart = Look(dialog); });
    w.form.Saveas1->trigger();
    QVERIFY2(w.modals.Finished(), qPrintable(w.modals.Problems()));
    QCOMPARE(saveStart.folder, a);
    QCOMPARE(saveStart.name, QString());
}

// The places hold the desktop's user folders and the file chooser's
// bookmarks that exist on this computer, each once; the columns and the
// places show whole what they hold.
void FileDialogsTest::placesAndWholeColumns() {
    QTemporaryDir root;
    const QString config = root.filePath(QStringLiteral("config"));
    const QString documents = root.filePath(QStringLiteral("Documents"));
    const QString downloads = root.filePath(QStringLiteral("Downloads"));
    const QString projects = root.filePath(QStringLiteral("Projects of a long name"));
    const QString work = root.filePath(QStringLiteral("work"));
    for (const QString& folder :
         {config + QStringLiteral("/gtk-3.0"), documents, downloads, projects, work})
        QVERIFY(QDir().mkpath(folder));
    QByteArray userDirs;
    // Writes a line as in user-dirs.dirs: "MUSIC" gives XDG_MUSIC_DIR="..." with the full path in
    // quotes.
    const auto userDir = [&](const char* name, const QString& folder) {
        userDirs += QByteArray("XDG_") + name + "_DIR=\"" + QFile::encodeName(folder) + "\"\n";
    };
    // Never created on disk, like the pictures and videos folders below, so it must not be among
    // the places.
    userDir("DESKTOP", root.filePath(QStringLiteral("no desktop")));
    userDir("DOCUMENTS", documents);
    userDir("DOWNLOAD", downloads);
    // The same folder as DOCUMENTS, and bookmarked again below; it must still come out once.
    userDir("MUSIC", documents);
    userDir("PICTURES", root.filePath(QStringLiteral("no pictures")));
    userDir("VIDEOS", root.filePath(QStringLiteral("no videos")));
    RawWrite(config + QStringLiteral("/user-dirs.dirs"), userDirs.toStdString());
    // One URL a line, then a space and an optional label. The URLs are encoded, so the spaces in
    // the long folder name become %20 and cannot be taken for the start of a label. The remote
    // folder and the missing one must be left out.
    RawWrite(config + QStringLiteral("/gtk-3.0/bookmarks"),
             (QUrl::fromLocalFile(projects).toEncoded() + " Projects\n" +
              QUrl::fromLocalFile(documents).toEncoded() + "\n" +
              "sftp://host.example/home/me Server\n" +
              QUrl::fromLocalFile(root.filePath(QStringLiteral("gone"))).toEncoded() + "\n")
                 .toStdString());
    const QByteArray configBefore = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
    // Runs on every way out, a failed check's early return included. Windows is declared later and
    // so destroyed first, while the variable still points to the test's folder.
    const auto restore = qScopeGuard([&] { qputenv("XDG_CONFIG_HOME", configBefore); });
    // A large file beside a small one, so that the size column has a longer entry to show.
    RawWrite(work + QStringLiteral("/big.txt"), std::string(150000, 'x'));
    RawWrite(work + QStringLiteral("/letter.txt"), "dear\r\n");

    Windows w;
    // Makes work the current file's folder, where Open then starts and whose rows are awaited
    // below.
    w.form.OpenNamedFile(FromQt(QFile::encodeName(work + QStringLiteral("/letter.txt"))));
    QList<QUrl> places;
    // Problems are gathered as text and checked once the dialog is closed, so one run reports all
    // the widths that are wrong.
    QStringList cut;
    w.modals.Inspect([&](QFileDialog* dialog) {
        places = dialog->sidebarUrls();
        auto* model = dialog->findChild<QFileSystemModel*>();
        auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        auto* sidebar = dialog->findChild<QAbstractItemView*>(QStringLiteral("sidebar"));
        if (!model || !view || !sidebar) {
            cut << QStringLiteral("no list or places");
            return;
        }
        // QFileSystemModel reads folders in the background, so the widths mean nothing until both
        // files are listed.
        if (!QTest::qWaitFor([&] { return model->rowCount(model->index(work)) == 2; }))
            cut << QStringLiteral("the folder was not read");
        QTest::qWait(50);
        // sizeHintForColumn() is public in QAbstractItemView but protected in QTreeView, hence the
        // base pointer.
        const QAbstractItemView* list = view;
        // Starts at 1, so the first column's width is not checked. A column 80 wide that needs 90
        // is noted as "column 1: 80 < 90".
        for (int c = 1; c < view->header()->count(); ++c)
            if (view->header()->sectionSize(c) < list->sizeHintForColumn(c))
                cut << QStringLiteral("column %1: %2 < %3")
                           .arg(c)
                           .arg(view->header()->sectionSize(c))
                           .arg(list->sizeHintForColumn(c));
        // The other side of the check: columns wide enough for their contents must still fit the
        // view together.
        if (view->header()->length() > view->viewport()->width())
            cut << QStringLiteral("columns %1 wide in %2")
                       .arg(view->header()->length())
                       .arg(view->viewport()->width());
        if (sidebar->sizeHintForColumn(0) > sidebar->viewport()->width())
            cut << QStringLiteral("places %1 wide in %2")
                       .arg(sidebar->sizeHintForColumn(0))
                       .arg(sidebar->viewport()->width());
    });
    w.form.Open1->trigger();
    QVERIFY2(w.modals.Finished(), qPrintable(w.modals.Problems()));
    // Order counts: the computer, home, the user folders, then the bookmark not already listed.
    const QList<QUrl> expected{QUrl(QStringLiteral("file:")), QUrl::fromLocalFile(QDir::homePath()),
                               QUrl::fromLocalFile(documents), QUrl::fromLocalFile(downloads),
                               QUrl::fromLocalFile(projects)};
    QCOMPARE(places, expected);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
}

QTEST_MAIN(FileDialogsTest)
#include "file_dialogs_test.moc"
