#include "windows/findwindow.h"

#include "editor/commands.h"
#include "editor/work.h"
#include "textmodel/search.h"
#include "textview/codepage.h"
#include "textview/textview.h"
#include "windows/encrypt.h"
#include "windows/formlook.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>

namespace windows {

namespace {

// A selection longer than this, or one holding a line break, is not taken
// into the field when the window opens.
constexpr std::size_t TakenSelection = 256;

QShortcut* Key(QWidget* window, const QKeySequence& key, const std::function<void()>& act) {
    auto* shortcut = new QShortcut(key, window);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, window, act);
    return shortcut;
}

// The wait cursor while a search works, as over a menu command.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace

FindWindow::FindWindow(TForm1& form) : QDialog(&form), form_(form), work_(&form) {
    setObjectName(QStringLiteral("FindWindow"));
    UseFormLook(this);

    auto* findLabel = new QLabel(QStringLiteral("Fi&nd what:"), this);
    FindField = new QLineEdit(this);
    FindField->setAccessibleName(QStringLiteral("Find what"));
    FindField->setMinimumWidth(200);
    findLabel->setBuddy(FindField);
    replaceLabel_ = new QLabel(QStringLiteral("Re&place with:"), this);
    ReplaceField = new QLineEdit(this);
    ReplaceField->setAccessibleName(QStringLiteral("Replace with"));
    replaceLabel_->setBuddy(ReplaceField);
    MatchCase = new QCheckBox(QStringLiteral("Match &case"), this);
    Up = new QRadioButton(QStringLiteral("&Up"), this);
    Down = new QRadioButton(QStringLiteral("&Down"), this);
    Down->setChecked(true);
    FindButton = new QPushButton(QStringLiteral("&Find next"), this);
    FindButton->setDefault(true);
    ReplaceButton = new QPushButton(QStringLiteral("&Replace"), this);
    ReplaceAllButton = new QPushButton(QStringLiteral("Replace &all"), this);
    // Enter in either field finds; only the default button takes it.
    for (QPushButton* button : {ReplaceButton, ReplaceAllButton})
        button->setAutoDefault(false);
    Status = new QLabel(this);
    Status->setAccessibleName(QStringLiteral("Search result"));
    Status->setTextFormat(Qt::PlainText); // what was typed, never markup
    Status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The line keeps its room, so the window does not jump when it speaks.
    Status->setMinimumHeight(Status->fontMetrics().height());

    auto* directions = new QHBoxLayout;
    directions->addWidget(new QLabel(QStringLiteral("Direction:"), this));
    directions->addWidget(Up);
    directions->addWidget(Down);
    directions->addStretch();
    auto* grid = new QGridLayout(this);
    grid->addWidget(findLabel, 0, 0);
    grid->addWidget(FindField, 0, 1);
    grid->addWidget(FindButton, 0, 2);
    grid->addWidget(replaceLabel_, 1, 0);
    grid->addWidget(ReplaceField, 1, 1);
    grid->addWidget(ReplaceButton, 1, 2);
    grid->addWidget(ReplaceAllButton, 2, 2);
    grid->addWidget(MatchCase, 3, 0);
    grid->addLayout(directions, 3, 1);
    grid->addWidget(Status, 4, 0, 1, 3);
    grid->setSizeConstraint(QLayout::SetFixedSize);

    const auto enable = [this] {
        const bool any = !FindField->text().isEmpty();
        for (QPushButton* button : {FindButton, ReplaceButton, ReplaceAllButton})
            button->setEnabled(any);
    };
    connect(FindField, &QLineEdit::textChanged, this, [this, enable] {
        enable();
        Say({});
    });
    enable();
    connect(FindButton, &QPushButton::clicked, this, [this] { FindNext(Up->isChecked()); });
    connect(ReplaceButton, &QPushButton::clicked, this, [this] { Replace(); });
    connect(ReplaceAllButton, &QPushButton::clicked, this, [this] { ReplaceAll(); });

    // The keys, from the main window and from this one.
    for (QWidget* window : {static_cast<QWidget*>(&form), static_cast<QWidget*>(this)}) {
        Key(window, QKeySequence(Qt::CTRL | Qt::Key_F), [this] { Open(false); });
        Key(window, QKeySequence(Qt::CTRL | Qt::Key_H), [this] { Open(true); });
        Key(window, QKeySequence(Qt::Key_F3), [this] { FindNext(false); });
        Key(window, QKeySequence(Qt::SHIFT | Qt::Key_F3), [this] { FindNext(true); });
    }
    form.installEventFilter(this);
    connect(form.Memo1, &textview::TextView::FindAsked, this, [this] { Open(false); });
    connect(form.Memo1, &textview::TextView::ReplaceAsked, this, [this] { Open(true); });
}

void FindWindow::Open(bool replace) {
    setWindowTitle(replace ? QStringLiteral("Replace") : QStringLiteral("Find"));
    for (QWidget* widget :
         {static_cast<QWidget*>(replaceLabel_), static_cast<QWidget*>(ReplaceField),
          static_cast<QWidget*>(ReplaceButton), static_cast<QWidget*>(ReplaceAllButton)})
        widget->setVisible(replace);
    const textview::TextView& memo = *form_.Memo1;
    const std::size_t start = memo.SelectionStart();
    const std::size_t end = memo.SelectionEnd();
    if (end > start && end - start <= TakenSelection) {
        const std::string selected = memo.BytesIn(start, end);
        if (selected.find_first_of("\r\n") == std::string::npos)
            FindField->setText(textview::BytesToUnicode(selected));
    }
    Say({});
    const bool placed = isVisible();
    show();
    if (!placed)
        KeepOffTheMatch();
    raise();
    activateWindow();
    FindField->setFocus();
    FindField->selectAll();
}

void FindWindow::KeepOffTheMatch() {
    if (!isVisible())
        return;
    const textview::TextView& memo = *form_.Memo1;
    const QWidget* viewport = memo.viewport();
    // The match from its first character to the caret after it.
    const QRect start = memo.CharacterRect(memo.SelectionStart());
    const QRect match(viewport->mapToGlobal(start.topLeft()),
                      viewport->mapToGlobal(memo.CaretRect().bottomRight()));
    QRect frame = frameGeometry();
    if (!frame.intersects(match.normalized()))
        return;
    const QScreen* screen = form_.screen();
    const QRect room = screen ? screen->availableGeometry() : QRect();
    // Below the match where the window fits, else above it.
    constexpr int Clearance = 16;
    const int below = match.bottom() + Clearance;
    const int above = match.top() - Clearance - frame.height();
    frame.moveTop(room.isNull() || below + frame.height() <= room.bottom() || above < room.top()
                      ? below
                      : above);
    move(pos() + frame.topLeft() - frameGeometry().topLeft());
}

bool FindWindow::eventFilter(QObject* watched, QEvent* event) {
    // The main window put away by the program (Quit, which shows the contact
    // window) takes this one along; minimised, the desktop keeps them together.
    if (watched == &form_ && event->type() == QEvent::Hide && !event->spontaneous())
        hide();
    return QDialog::eventFilter(watched, event);
}

void FindWindow::reject() {
    // The match stays selected in the text, which has the keys again.
    hide();
    form_.activateWindow();
    form_.Memo1->setFocus();
}

void FindWindow::Say(const QString& line) {
    Status->setText(line);
}

QString FindWindow::Quoted() const {
    // One line, whatever the field holds: its line ends shown as a mark.
    QString shown = FindField->text();
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\u21B5"));
    for (const char16_t end : {u'\r', u'\n', u'\u2028', u'\u2029'})
        shown.replace(end, QChar(0x21B5));
    const QString elided = Status->fontMetrics().elidedText(shown, Qt::ElideRight, 200);
    return QStringLiteral("\"%1\"").arg(elided);
}

std::optional<std::string> FindWindow::NeedleBytes() const {
    const QString text = FindField->text();
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c == u'\r' || c == u'\n' || c == 0x2028 || c == 0x2029) {
            if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
            bytes += "\r\n";
            continue;
        }
        const int b = textview::UnicodeToByte(c);
        if (b <= 0)
            return std::nullopt;
        bytes += static_cast<char>(b);
    }
    return bytes;
}

template <class Work> bool FindWindow::Run(const QString& what, Work&& work) {
    bool cancelled = false;
    const QPointer<QWidget> held = isActiveWindow() ? focusWidget() : nullptr;
    const bool done = editor::RunCommand(form_, [&] {
        const WaitCursor waiting;
        struct Working {
            LongWork& work;
            ~Working() { work.End(); }
        } working{work_};
        work_.Begin(what);
        try {
            work();
        } catch (const editor::WorkCancelled&) {
            cancelled = true;
        }
    });
    // Long work gives the keyboard back to the main window; a search run from
    // here keeps it here, so the next Enter finds again and types nothing.
    if (held && isVisible() && QApplication::activeWindow() != this) {
        activateWindow();
        if (held->isVisible())
            held->setFocus(Qt::ActiveWindowFocusReason);
    }
    if (cancelled)
        Say(QStringLiteral("The search was stopped."));
    return done && !cancelled;
}

void FindWindow::Report(double done) {
    if (!work_.Progress(done))
        throw editor::WorkCancelled();
}

void FindWindow::FindNext(bool backwards) {
    if (FindField->text().isEmpty()) {
        Open(ReplaceField->isVisible() && isVisible());
        return;
    }
    const std::optional<std::string> bytes = NeedleBytes();
    if (!bytes) {
        Say(QStringLiteral("The text cannot hold %1.").arg(Quoted()));
        show();
        return;
    }
    const textmodel::Needle needle(*bytes, MatchCase->isChecked());
    textview::TextView& memo = *form_.Memo1;
    const textmodel::Pieces text = memo.Pieces();
    const double total = static_cast<double>(std::max<std::size_t>(1, memo.Size()));
    std::optional<textmodel::Found> found;
    const bool finished = Run(QStringLiteral("Searching the text..."), [&] {
        found = textmodel::FindWrapping(
            text, needle, backwards ? memo.SelectionStart() : memo.SelectionEnd(), backwards,
            [&](std::size_t scanned) { Report(static_cast<double>(scanned) / total); });
    });
    if (!finished)
        return;
    if (!found) {
        Say(QStringLiteral("Cannot find %1.").arg(Quoted()));
        show();
        return;
    }
    memo.SetSelection(found->offset, found->offset + needle.Size());
    KeepOffTheMatch();
    Say(!found->wrapped ? QString()
        : backwards     ? QStringLiteral("Passed the start of the text; went on from its end.")
                        : QStringLiteral("Passed the end of the text; went on from its start."));
}

void FindWindow::Replace() {
    const std::optional<std::string> bytes = NeedleBytes();
    textview::TextView& memo = *form_.Memo1;
    if (bytes && !bytes->empty()) {
        const textmodel::Needle needle(*bytes, MatchCase->isChecked());
        const std::size_t start = memo.SelectionStart();
        if (memo.SelectionEnd() - start == needle.Size() &&
            textmodel::Find(memo.Pieces(), needle, start, start + 1, false) == start) {
            const std::string replacement = textview::ForeignToBytes(ReplaceField->text());
            // Up goes on from the replacement's start: from its end it would
            // find the needle again inside it.
            if (Run(QStringLiteral("Replacing..."), [&] { memo.ReplaceSelection(replacement); }) &&
                Up->isChecked())
                memo.SetSelection(start, start);
        }
    }
    FindNext(Up->isChecked());
}

void FindWindow::ReplaceAll() {
    const std::optional<std::string> bytes = NeedleBytes();
    if (!bytes) {
        Say(QStringLiteral("The text cannot hold %1.").arg(Quoted()));
        return;
    }
    if (bytes->empty())
        return;
    const textmodel::Needle needle(*bytes, MatchCase->isChecked());
    const std::string replacement = textview::ForeignToBytes(ReplaceField->text());
    textview::TextView& memo = *form_.Memo1;
    std::size_t count = 0;
    const bool finished = Run(QStringLiteral("Replacing in the text..."), [&] {
        const textmodel::Pieces text = memo.Pieces();
        // Counted first, so the new text's room is asked for whole before
        // anything is made; then made in one pass.
        const double total = 2.0 * static_cast<double>(std::max<std::size_t>(1, memo.Size()));
        count = textmodel::CountMatches(text, needle, [&](std::size_t scanned) {
            Report(static_cast<double>(scanned) / total);
        });
        if (count == 0)
            return;
        std::size_t caret = 0;
        textmodel::Block block;
        // The old text becomes the step Undo takes back as it is: only the
        // new one is new memory, made room for as the view's edits are.
        memo.GrowWithRoom([&] {
            caret = memo.Caret();
            block = textmodel::ReplaceAll(
                text, needle, replacement, count, caret,
                [&](std::size_t scanned) { Report(0.5 + static_cast<double>(scanned) / total); });
        });
        memo.ReplaceWhole(std::move(block), caret);
    });
    if (finished)
        Say(count == 0   ? QStringLiteral("Cannot find %1.").arg(Quoted())
            : count == 1 ? QStringLiteral("Replaced 1 match.")
                         : QStringLiteral("Replaced %1 matches.").arg(count));
}

} // namespace windows
