#include "windows/encrypt.h"

#include "cipher/message.h"
#include "editor/commands.h"
#include "editor/ioerror.h"
#include "os/mapping.h"
#include "textview/characterkey.h"
#include "textview/codepage.h"
#include "textview/textview.h"
#include "windows/about.h"
#include "windows/clipboardwait.h"
#include "windows/encrypt2.h"
#include "windows/filedialogs.h"
#include "windows/findwindow.h"
#include "windows/formlook.h"
#include "windows/passwordfield.h"
#include "windows/progresswindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QSocketNotifier>
#include <QSysInfo>
#include <QTimer>
#include <QToolTip>
#include <QUrl>

namespace {

// Sizes of the client area as the window was drawn: the text area fills it
// above the password row, and both follow the window when it is resized.
constexpr int DesignClientHeight = 289;
constexpr int DesignMemoHeight = 259;
constexpr int DesignRowTop = 264;

QString FromBytes(std::string_view bytes) {
    return textview::BytesToUnicode(bytes);
}

// Commands at work. A command runs in the event loop's thread and the event
// loop waits for it, so the cursor is all the sign of work there is.
int busyCommands = 0;

// The wait cursor over every window of the program while a command works.
class BusyCursor {
public:
    // Qt keeps override cursors on a stack, so each guard pushes one and pops one. busyCommands
    // counts the pushes still standing, which is what UsersTurn needs to know to lift them all.
    BusyCursor() {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        ++busyCommands;
    }
    ~BusyCursor() {
        --busyCommands;
        QApplication::restoreOverrideCursor();
    }
    // A copy would pop a cursor and lower the count a second time for a single push.
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

// A box or dialog of a command waits for the user: the usual cursors while
// it is up, the wait cursor again once the command goes on.
class UsersTurn {
public:
    // With two commands nested, lifted_ is 2: both wait cursors are popped here and both pushed
    // back at the end. Popping just one would leave the other over the dialog.
    UsersTurn() : lifted_(busyCommands) {
        for (int i = 0; i < lifted_; ++i)
            QApplication::restoreOverrideCursor();
        // A command started while the dialog is up counts from zero, so a box of its own lifts
        // only that command's cursors and not those already popped here.
        busyCommands = 0;
    }
    ~UsersTurn() {
        for (int i = 0; i < lifted_; ++i)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        busyCommands = lifted_;
    }
    UsersTurn(const UsersTurn&) = delete;
    UsersTurn& operator=(const UsersTurn&) = delete;

private:
    // How many wait cursors were up when the box opened; the destructor pushes back exactly as
    // many.
    int lifted_;
};

} // namespace

TForm1::TForm1(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("Tavrinel 1.01"));
    windows::UseFormLook(this);

    auto* client = new QWidget(this);
    setCentralWidget(client);

    Memo1 = new textview::TextView(document_, client);
    Memo1->setGeometry(0, 0, 427, DesignMemoHeight);
    Memo1->setAccessibleName(QStringLiteral("Text"));
    Memo1->setAccessibleDescription(
        QStringLiteral("The text being edited; Encrypt and Decrypt replace it"));

    // Labels of the row share the field's height, so their text sits level
    // with the field's.
    Label1 = new QLabel(QStringLiteral("Password:"), client);
    Label1->move(32, DesignRowTop);
    Label1->adjustSize();
    Label1->resize(Label1->width(), 21);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Label1->setAccessibleDescription(QStringLiteral("Names the password field"));

    Edit2 = new QLineEdit(client);
    Edit2->setGeometry(88, DesignRowTop, 129, 21);
    Edit2->setMaxLength(static_cast<int>(cipher::PasswordCapacity));
    windows::MakePasswordField(Edit2);
    Edit2->setAccessibleName(QStringLiteral("Password"));
    Edit2->setAccessibleDescription(QStringLiteral("The password for Encrypt and Decrypt"));
    Label1->setBuddy(Edit2);

    Label2 = new QLabel(QString::fromUtf8(windows::about::Credit), client);
    Label2->setFont(windows::FormFont(13, true));
    Label2->move(256, DesignRowTop);
    Label2->adjustSize();
    Label2->resize(Label2->width(), 21);
    Label2->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Label2->setAccessibleDescription(QStringLiteral("Who makes the program"));

    setTabOrder(Memo1, Edit2);

    MainMenu1 = menuBar();
    File1 = MainMenu1->addMenu(QStringLiteral("File"));
    New1 = AddItem(File1, QStringLiteral("&New"), editor::New1Click);
    Open1 = AddItem(File1, QStringLiteral("&Open"), editor::Open1Click);
    Save1 = AddItem(File1, QStringLiteral("&Save"), editor::Save1Click);
    Saveas1 = AddItem(File1, QStringLiteral("S&ave as..."), editor::Saveas1Click);
    N1 = File1->addSeparator();
    Quit1 = AddItem(File1, QStringLiteral("&Quit"), editor::Quit1Click);
    Edit1 = MainMenu1->addMenu(QStringLiteral("Edit"));
    Cut1 = AddItem(Edit1, QStringLiteral("Cut"), editor::Cut1Click);
    Copy1 = AddItem(Edit1, QStringLiteral("Copy"), editor::Copy1Click);
    Paste1 = AddItem(Edit1, QStringLiteral("Paste"), editor::Paste1Click);
    N2 = Edit1->addSeparator();
    CopyAll1 = AddItem(Edit1, QStringLiteral("Select All"), editor::CopyAll1Click);
    Action1 = MainMenu1->addMenu(QStringLiteral("Text"));
    Encrypt1 = AddItem(Action1, QStringLiteral("Encrypt"), editor::Encrypt1Click);
    Decrypting1 = AddItem(Action1, QStringLiteral("Decrypt"), editor::Decrypting1Click);
    MainMenu1->setAccessibleName(QStringLiteral("Menu bar"));
    MainMenu1->setAccessibleDescription(QStringLiteral("The File, Edit and Text menus"));
    setAccessibleDescription(QStringLiteral("Text editor with Encrypt and Decrypt"));

    AddKeys();

    Memo1->SetPasteGate([this] { return ClipboardReady(); });
    Memo1->SetUrlDrop([this](const QList<QUrl>& urls, QPoint at) { return FileDropped(urls, at); });
    connect(Memo1, &textview::TextView::CharacterKeyPressed, this,
            [this] { editor::KeyPress(state_); });
    connect(Memo1, &textview::TextView::ChangedByUser, this,
            [this] { editor::MemoChangedByUser(state_); });
    // An edit by key or mouse that did not fit changed nothing; say so.
    connect(Memo1, &textview::TextView::RanOutOfMemory, this,
            [this] { ShowError(std::string(editor::OutOfMemory) + "."); });
    connect(Memo1, &textview::TextView::TooLargeForClipboard, this,
            [this] { ShowError(std::string(editor::TooLargeForClipboard) + "."); });
    connect(Edit2, &QLineEdit::textChanged, this, [this] { editor::Edit2Change(state_, *this); });
    new windows::FindWindow(*this); // Ctrl+F, Ctrl+H, F3 and the text area's Find
    // A mapped file that shrank under the text: said once, the text kept
    // (what was lost reads as zeros).
    if (const int lost = os::LostBytesNotice(); lost >= 0) {
        auto* notice = new QSocketNotifier(lost, QSocketNotifier::Read, this);
        connect(notice, &QSocketNotifier::activated, this, [this] {
            if (os::TakeLostBytes())
                ShowError(editor::IoErrorMessage(editor::IoErrorKind::ReadBeyondEndOfFile, 0) +
                          ".");
        });
    }

    windows::SetFormGeometry(this, 254, 211, 435, 335);
    // Small enough to tuck away, large enough to keep the password row whole.
    setMinimumSize(Label2->x() + Label2->width(), height() / 2);
    FormCreate();
    Memo1->setFocus();
}

TForm1::~TForm1() {
    // The view listens to the document, a member, which goes before the
    // window's children would.
    delete Memo1;
    Memo1 = nullptr;
}

// The progress object is made at the first long work and kept for later ones, so Begin and End may
// come many times for one work_.
void TForm1::BeginWork(editor::WorkKind kind) {
    if (!work_)
        work_ = std::make_unique<windows::LongWork>(this);
    work_->Begin(windows::WorkTitle(kind));
}

bool TForm1::Progress(double done) {
    // Before the first BeginWork there is nothing to ask, and the answer is true.
    return !work_ || work_->Progress(done);
}

void TForm1::EndWork() {
    if (work_)
        work_->End();
}

void TForm1::AddKeys() {
    // The keys every desktop editor has for these items. They live on the
    // window, not on the items, whose captions stay as drawn; a key the window
    // takes never reaches the text area, so it is no typing.
    const std::pair<QKeySequence, QAction*> fileKeys[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_N), New1},
        {QKeySequence(Qt::CTRL | Qt::Key_O), Open1},
        {QKeySequence(Qt::CTRL | Qt::Key_S), Save1},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), Saveas1},
        {QKeySequence(Qt::CTRL | Qt::Key_Q), Quit1},
    };
    for (const auto& [key, item] : fileKeys) {
        auto* shortcut = new QShortcut(key, this);
        // A held key saves once, as one click does.
        shortcut->setAutoRepeat(false);
        connect(shortcut, &QShortcut::activated, item, &QAction::trigger);
    }
    auto* menuKey = new QShortcut(QKeySequence(Qt::Key_F10), this);
    menuKey->setAutoRepeat(false);
    connect(menuKey, &QShortcut::activated, this, &TForm1::MenuBarByKeys);
}

void TForm1::MenuBarByKeys() {
    // The menu bar takes the keys when Alt is pressed and released alone; it
    // keeps that state to itself, so F10 tells it the same two things. (An
    // Alt key's event counts Alt as held when it reports no modifier.)
    QKeyEvent altPressed(QEvent::ShortcutOverride, Qt::Key_Alt, Qt::NoModifier);
    QCoreApplication::sendEvent(this, &altPressed);
    QKeyEvent altReleased(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier);
    QCoreApplication::sendEvent(MainMenu1, &altReleased);
}

bool TForm1::FileDropped(const QList<QUrl>& urls, QPoint at) {
    const auto onThisComputer = [](const QUrl& url) {
        const QString host = url.host();
        return url.isLocalFile() && (host.isEmpty() || host == QStringLiteral("localhost") ||
                                     host == QSysInfo::machineHostName());
    };
    // The layout has no room for a line of its own: the word goes where the
    // drop was, and goes away by itself.
    if (urls.size() != 1 || !onThisComputer(urls.constFirst())) {
        QToolTip::showText(at,
                           urls.size() > 1
                               ? QStringLiteral("Drop one file at a time.")
                               : QStringLiteral("Only a file on this computer can be opened."),
                           Memo1);
        return false;
    }
    // The name's bytes as the URL carries them, whatever their encoding.
    const QByteArray name =
        QByteArray::fromPercentEncoding(urls.constFirst().path(QUrl::FullyEncoded).toLatin1());
    // Opened once the drop is over: the file manager waits for its answer,
    // and the save question may keep the user a while.
    QTimer::singleShot(0, this, [this, file = std::string(name.constData(), name.size())] {
        OpenNamedFile(file);
    });
    return true;
}

// Makes a menu item whose handler runs through RunCommand with this window's state. The handler is
// a plain function pointer captured by value, so it is still there when the item is chosen, long
// after this call has returned.
QAction* TForm1::AddItem(QMenu* menu, const QString& caption,
                         void (*handler)(editor::EditorState&, editor::WindowOperations&)) {
    QAction* action = menu->addAction(caption);
    connect(action, &QAction::triggered, this,
            [this, handler] { RunCommand([&] { handler(state_, *this); }); });
    return action;
}

void TForm1::RunCommand(const std::function<void()>& command) {
    // The cursor is back before an error box shows: the guard ends with the
    // exception that brings the box.
    editor::RunCommand(*this, [&] {
        BusyCursor busy;
        // What the input method still composes is part of the text the
        // command reads (a menu leaves the composition open).
        Memo1->CommitComposition();
        command();
    });
}

void TForm1::OpenNamedFile(const std::string& name) {
    RunCommand([&] { editor::OpenNamedFile(state_, *this, name); });
}

// Errors end in the error box as with a menu command, but no wait cursor is put up: this goes to
// editor::RunCommand directly.
void TForm1::FormCreate() {
    editor::RunCommand(*this, [this] { editor::FormCreate(state_, *this); });
}

void TForm1::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    const QWidget* client = centralWidget();
    const int height = client->height();
    // The gaps below the text area stay as drawn. With a client 400 high the text area gets 400 -
    // (289 - 259) = 370 and the row starts at 400 - (289 - 264) = 375. The row moves only up and
    // down; the text area also takes the full width.
    Memo1->setGeometry(0, 0, client->width(), height - (DesignClientHeight - DesignMemoHeight));
    const int rowTop = height - (DesignClientHeight - DesignRowTop);
    Label1->move(Label1->x(), rowTop);
    Edit2->move(Edit2->x(), rowTop);
    Label2->move(Label2->x(), rowTop);
}

bool TForm1::AskBeforeTheEnd() {
    BusyCursor busy; // the save question may lead to a save
    // A composition under way is part of the text the question is about.
    editor::RunCommand(*this, [&] { Memo1->CommitComposition(); });
    return editor::FormCloseQuery(state_, *this);
}

void TForm1::closeEvent(QCloseEvent* event) {
    // An ignored event leaves the window open and the text as it is. ProgramEnds is emitted only
    // once the question allows the end.
    if (!AskBeforeTheEnd()) {
        event->ignore();
        return;
    }
    event->accept();
    emit ProgramEnds();
}

void TForm1::CutMemo() {
    Memo1->cut();
}

void TForm1::CopyMemo() {
    Memo1->copy();
}

// Ctrl+V and the text area's own menu wait for another program as Edit >
// Paste does: with the progress window and its Cancel.
bool TForm1::ClipboardReady() {
    // Stays false when the wait ends in an exception: editor::RunCommand deals with the failure,
    // and the caller is told not to paste.
    bool answers = false;
    editor::RunCommand(*this, [&] {
        const editor::WorkScope work(*this, editor::WorkKind::Paste);
        answers = windows::ClipboardOwnerAnswers(*this);
    });
    return answers;
}

void TForm1::PasteMemo() {
    // An owner that never answers is given up after Qt's own wait; the user
    // may give it up sooner.
    if (windows::ClipboardOwnerAnswers(*this))
        Memo1->paste();
}

void TForm1::SelectAllMemo() {
    Memo1->selectAll();
}

std::string TForm1::PasswordText() const {
    // The field holds Unicode, while the editor's routines work on bytes; this and SetPasswordText
    // convert in opposite directions.
    return textview::UnicodeToBytes(Edit2->text());
}

void TForm1::SetPasswordText(std::string_view text) {
    Edit2->setText(FromBytes(text));
}

// Runs either dialog and gives the chosen name as the bytes the file system uses, or nullopt when
// the user cancels or no file is selected. The name comes back as encoded by QFile::encodeName,
// not in the text area's code page.
std::optional<std::string> TForm1::RunFileDialog(bool save, std::string_view fileName,
                                                 std::string_view filter, int filterIndex) {
    const UsersTurn asking;
    QFileDialog dialog(this);
    dialog.setObjectName(save ? QStringLiteral("SaveDialog1") : QStringLiteral("OpenDialog1"));
    windows::SetUpFileDialog(dialog, save, filter, filterIndex);
    if (!fileName.empty())
        dialog.selectFile(windows::FileNameToQt(fileName));
    else
        dialog.setDirectory(StartFolder());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    const QString chosen = dialog.selectedFiles().constFirst();
    // Remembered as soon as a file is chosen, whether or not the command then succeeds in opening
    // or saving it; a cancelled dialog leaves the old folder.
    lastFolder_ = QFileInfo(chosen).absolutePath();
    const QByteArray name = QFile::encodeName(chosen);
    return std::string(name.constData(), static_cast<std::size_t>(name.size()));
}

QString TForm1::StartFolder() const {
    QStringList candidates;
    if (!state_.CurrentFileName.empty())
        candidates << QFileInfo(windows::FileNameToQt(state_.CurrentFileName)).absolutePath();
    candidates << lastFolder_ << QDir::homePath();
    // The first candidate that still exists wins: if the current file's folder has been removed
    // since, the last chosen folder is tried, then home. lastFolder_ is empty until a dialog has
    // been accepted in this run.
    for (const QString& folder : candidates)
        if (!folder.isEmpty() && QFileInfo(folder).isDir())
            return folder;
    return QDir::homePath();
}

std::optional<std::string> TForm1::RunOpenDialog(std::string_view fileName, std::string_view filter,
                                                 int filterIndex) {
    return RunFileDialog(false, fileName, filter, filterIndex);
}

std::optional<std::string> TForm1::RunSaveDialog(std::string_view fileName, std::string_view filter,
                                                 int filterIndex) {
    return RunFileDialog(true, fileName, filter, filterIndex);
}

// Each set of buttons has its own default and escape button, and the answer is read from the
// button clicked. Closing the box by its title bar counts as the escape button.
editor::Answer TForm1::Confirm(std::string_view message, editor::Buttons buttons) {
    const UsersTurn asking;
    QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"), FromBytes(message),
                    QMessageBox::NoButton, this);
    if (buttons == editor::Buttons::Ok) {
        box.setStandardButtons(QMessageBox::Ok);
        box.setDefaultButton(QMessageBox::Ok);
        // However this box is closed, the answer is Ok, so there is nothing to read back.
        box.setEscapeButton(QMessageBox::Ok);
        box.exec();
        return editor::Answer::Ok;
    }
    if (buttons == editor::Buttons::YesNo) {
        // Nothing is overwritten by a reflex: Enter and Esc keep the file.
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::No);
        box.setEscapeButton(QMessageBox::No);
        box.exec();
        return box.clickedButton() == box.button(QMessageBox::Yes) ? editor::Answer::Yes
                                                                   : editor::Answer::No;
    }
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    // Here Enter means Yes, while Esc backs out of the whole action rather than answering No.
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::Cancel);
    box.exec();
    const QAbstractButton* clicked = box.clickedButton();
    if (clicked == box.button(QMessageBox::Yes))
        return editor::Answer::Yes;
    if (clicked == box.button(QMessageBox::No))
        return editor::Answer::No;
    // Whatever is neither Yes nor No is taken as Cancel, so a dismissed box never counts as a
    // decision about the text.
    return editor::Answer::Cancel;
}

void TForm1::ShowError(std::string_view message) {
    const UsersTurn asking;
    QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(), FromBytes(message),
                    QMessageBox::Ok, this);
    box.exec();
}

void TForm1::ShowContactWindow() {
    // Hidden, not closed: closeEvent does not run, so the save question is not asked here and this
    // window's ProgramEnds is not emitted. The contact window's own signal ends the program.
    hide();
    if (contact_) {
        contact_->show();
        contact_->Button1->setFocus();
    }
}
