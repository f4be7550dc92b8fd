#include "windows/textarea.h"

#include "editor/commands.h"
#include "editor/room.h"
#include "editor/windowops.h"
#include "windows/codepage.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <array>
#include <new>

namespace windows {

namespace {

constexpr char16_t ParagraphSeparator = 0x2029;
constexpr char16_t LineSeparator = 0x2028;

bool BreaksRun(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == ParagraphSeparator || c == LineSeparator;
}

// Whether the text holds a run of at least `length` characters without a
// place to wrap. Looks from each break to the last character such a run would
// need and walks back to a break, so prose is crossed in long steps.
bool HasRun(const QChar* p, qsizetype size, qsizetype length) {
    qsizetype start = 0; // the first character after the last break found
    while (start + length <= size) {
        qsizetype k = start + length - 1;
        while (k >= start && !BreaksRun(p[k].unicode()))
            --k;
        if (k < start)
            return true;
        start = k + 1;
    }
    return false;
}

// The document takes several times the text's own size while it builds its
// blocks, and laying out one long line takes more again; it does not survive
// running out of memory halfway (it is left broken, or crashes). So make sure
// of the room before the old text is touched.
void EnsureRoomForDocument(qsizetype characters, bool longLines) {
    const std::size_t factor = longLines ? 8 : 4;
    editor::MakeSureOfRoom(factor * sizeof(QChar) * static_cast<std::size_t>(characters));
}

} // namespace

QString BytesToDocument(std::string_view bytes) {
    static const auto display = [] {
        std::array<char16_t, 256> table{};
        for (int b = 0; b < 256; ++b)
            table[static_cast<std::size_t>(b)] = ByteToUnicode(static_cast<std::uint8_t>(b));
        return table;
    }();
    bytes = bytes.substr(0, bytes.find('\0'));
    QString text(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    auto* out = reinterpret_cast<char16_t*>(text.data());
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char b = in[i];
        if (b != '\r' && b != '\n') {
            *out++ = display[b];
        } else if (b == '\n') {
            *out++ = LoneLf;
        } else if (i + 1 < n && in[i + 1] == '\n') {
            *out++ = u'\n';
            ++i;
        } else {
            *out++ = LoneCr;
        }
    }
    text.truncate(out - reinterpret_cast<const char16_t*>(text.constData()));
    return text;
}

namespace {

char* CharacterToBytes(char16_t c, char* out) {
    if (c == ParagraphSeparator || c == LineSeparator || c == u'\n' || c == u'\r') {
        *out++ = '\r';
        *out++ = '\n';
    } else if (c == LoneCr) {
        *out++ = '\r';
    } else if (c == LoneLf) {
        *out++ = '\n';
    } else if (int b = UnicodeToByte(c); b > 0) {
        *out++ = static_cast<char>(b);
    } else if (c != 0xFDD0 && c != 0xFDD1) { // frame marks carry no text
        *out++ = '?';
    }
    return out;
}

} // namespace

std::string DocumentToBytes(const QString& raw) {
    const auto* in = reinterpret_cast<const char16_t*>(raw.constData());
    const std::size_t n = static_cast<std::size_t>(raw.size());
    // Room for a line break in every sixteen characters; more lines grow it.
    std::string bytes(n + n / 16 + 64, '\0');
    std::size_t used = 0;
    // The byte of every character that stands for itself; 0 for the rest.
    static const auto direct = [] {
        std::array<char, 256> table{};
        for (int c = 1; c < 256; ++c)
            if (c != '\r' && c != '\n' && UnicodeToByte(static_cast<char16_t>(c)) == c)
                table[static_cast<std::size_t>(c)] = static_cast<char>(c);
        return table;
    }();
    for (std::size_t i = 0; i < n;) {
        // No character gives more than two bytes: this many fit unchecked.
        const std::size_t room = (bytes.size() - used) / 2;
        if (room < 64) {
            bytes.resize(2 * bytes.size());
            continue;
        }
        char* out = bytes.data() + used;
        for (const std::size_t stop = std::min(n, i + room); i < stop; ++i) {
            const char16_t c = in[i];
            const char b = c < 0x100 ? direct[c] : 0;
            if (b != 0)
                *out++ = b;
            else
                out = CharacterToBytes(c, out);
        }
        used = static_cast<std::size_t>(out - bytes.data());
    }
    bytes.resize(used);
    return bytes;
}

QString ForeignToDocument(const QString& text) {
    // Every kind of line end becomes the document's one line break first,
    // since none of them but "\n" is in the code page.
    QString lines = QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    for (char16_t lineEnd : {u'\r', ParagraphSeparator, LineSeparator})
        lines.replace(QChar(lineEnd), QChar(u'\n'));
    return KeepCodePage(lines);
}

QString BytesToForeign(std::string_view bytes) {
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            text += QChar(u'\n');
            ++i;
        } else {
            text += QChar(ByteToUnicode(static_cast<unsigned char>(bytes[i])));
        }
    }
    return text;
}

// Counts of blocks holding a long unbroken run, kept right by the marks that
// the document deletes along with their blocks.
struct TextArea::RunCounts {
    int atLeastLow = 0;
    int atLeastHigh = 0;
};

namespace {

class RunMark : public QTextBlockUserData {
public:
    RunMark(std::shared_ptr<void> owner, int& counter, bool high)
        : owner_(std::move(owner)), counter_(counter), high_(high) {
        ++counter_;
    }
    ~RunMark() override { --counter_; }
    bool High() const { return high_; }

private:
    std::shared_ptr<void> owner_; // keeps the counter alive as long as the mark
    int& counter_;
    bool high_;
};

} // namespace

TextArea::TextArea(QWidget* parent) : QPlainTextEdit(parent), runs_(std::make_shared<RunCounts>()) {
    setTabChangesFocus(true);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    connect(document(), &QTextDocument::contentsChange, this, &TextArea::OnContentsChange);
}

TextArea::~TextArea() = default;

std::string TextArea::Bytes() const {
    return DocumentToBytes(document()->toRawText());
}

bool TextArea::WrapsAnywhere() const {
    return wordWrapMode() == QTextOption::WrapAnywhere;
}

void TextArea::SetBytes(std::string_view bytes, bool undoable) {
    // The conversion's copy comes first.
    editor::MakeSureOfRoom(sizeof(QChar) * bytes.size());
    const QString text = BytesToDocument(bytes);
    const bool high = HasRun(text.constData(), text.size(), WrapAnywhereFrom);
    // A new text gets its wrap mode from itself alone, chosen while the
    // document is empty, so that neither the old text nor the new one is ever
    // laid out in the slow mode.
    auto chooseMode = [&] {
        setWordWrapMode(high ? QTextOption::WrapAnywhere
                             : QTextOption::WrapAtWordBoundaryOrAnywhere);
    };
    EnsureRoomForDocument(text.size(), high);
    struct SettingText {
        bool& flag;
        explicit SettingText(bool& f) : flag(f) { flag = true; }
        ~SettingText() { flag = false; }
    } setting(settingText_);
    if (undoable) {
        QTextCursor cursor(document());
        cursor.beginEditBlock();
        cursor.select(QTextCursor::Document);
        cursor.removeSelectedText();
        chooseMode();
        cursor.insertText(text);
        cursor.endEditBlock();
    } else {
        setPlainText(QString());
        chooseMode();
        setPlainText(text);
        largestInHistory_ = document()->characterCount();
    }
    moveCursor(QTextCursor::Start);
}

void TextArea::OnContentsChange(int position, int removed, int added) {
    if (!settingText_ && (removed > 0 || added > 0))
        emit ChangedByUser();
    largestInHistory_ = std::max(largestInHistory_, qsizetype(document()->characterCount()));
    QTextBlock block = document()->findBlock(position);
    const QTextBlock last = document()->findBlock(position + added);
    for (; block.isValid(); block = block.next()) {
        bool low = false, high = false;
        if (block.length() > WrapWordsBelow) {
            const QString text = block.text();
            low = HasRun(text.constData(), text.size(), WrapWordsBelow);
            high = low && HasRun(text.constData(), text.size(), WrapAnywhereFrom);
        }
        auto* mark = static_cast<RunMark*>(block.userData());
        if (!low) {
            if (mark)
                block.setUserData(nullptr);
        } else {
            if (!mark || mark->High() != high)
                block.setUserData(
                    new RunMark(runs_, high ? runs_->atLeastHigh : runs_->atLeastLow, high));
        }
        if (block == last)
            break;
    }
    // SetBytes chooses the mode for a whole new text itself: the document's
    // clearing on the way would switch it back for a moment and lay the new
    // text out twice.
    if (!settingText_)
        UpdateWrapMode(position == 0 && removed > 0 && added >= document()->characterCount() - 1);
}

void TextArea::UpdateWrapMode(bool wholeText) {
    const bool anywhere = runs_->atLeastHigh > 0;
    // Between the two lengths an edit keeps the mode, so that typing at the
    // edge does not flip it; a whole new text (an Undo of Encrypt) does not.
    if (anywhere != WrapsAnywhere() && (anywhere || wholeText || runs_->atLeastLow == 0))
        setWordWrapMode(anywhere ? QTextOption::WrapAnywhere
                                 : QTextOption::WrapAtWordBoundaryOrAnywhere);
}

void TextArea::ReportOutOfMemory() {
    // After the event that ran short, not inside the document's own work.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (auto* operations = dynamic_cast<editor::WindowOperations*>(window()))
                operations->ShowError(std::string(editor::OutOfMemory) + ".");
        },
        Qt::QueuedConnection);
}

void TextArea::MakeSureOfRoomToInsert(const QMimeData* source) const {
    if (!source)
        return;
    // The conversions hold up to three copies of the text beside the
    // clipboard's own; a line of unknown length may need the long-line room.
    qsizetype characters = 0;
    if (source->hasFormat(BytesMimeType))
        characters = source->data(BytesMimeType).size();
    else if (source->hasText())
        characters = source->text().size();
    editor::MakeSureOfRoom(3 * sizeof(QChar) * static_cast<std::size_t>(characters));
    EnsureRoomForDocument(characters + textCursor().block().length(), true);
}

bool TextArea::RoomForHistory() const {
    try {
        const qsizetype now = document()->characterCount();
        EnsureRoomForDocument(std::max(largestInHistory_ - now, qsizetype(0)) +
                                  textCursor().block().length(),
                              WrapsAnywhere());
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void TextArea::paste() {
    MakeSureOfRoomToInsert(QGuiApplication::clipboard()->mimeData());
    QPlainTextEdit::paste();
}

void TextArea::undo() {
    if (!RoomForHistory()) {
        ReportOutOfMemory();
        return;
    }
    QPlainTextEdit::undo();
}

void TextArea::redo() {
    if (!RoomForHistory()) {
        ReportOutOfMemory();
        return;
    }
    QPlainTextEdit::redo();
}

void TextArea::contextMenuEvent(QContextMenuEvent* event) {
    std::unique_ptr<QMenu> menu(createStandardContextMenu(event->pos()));
    // The menu's Undo and Redo go straight to the document; these check first.
    for (QAction* action : menu->actions()) {
        const QString name = action->objectName();
        if (name == QStringLiteral("edit-undo") || name == QStringLiteral("edit-redo")) {
            action->disconnect(SIGNAL(triggered()));
            connect(action, &QAction::triggered, this,
                    name == QStringLiteral("edit-undo") ? &TextArea::undo : &TextArea::redo);
        }
    }
    menu->exec(event->globalPos());
}

void TextArea::keyPressEvent(QKeyEvent* event) {
    if (event == QKeySequence::Undo || event == QKeySequence::Redo) {
        event->accept();
        if (event == QKeySequence::Undo)
            undo();
        else
            redo();
        return;
    }
    if (!event->text().isEmpty() || event == QKeySequence::Paste) {
        // A key relays out the line it lands in.
        try {
            if (event == QKeySequence::Paste)
                MakeSureOfRoomToInsert(QGuiApplication::clipboard()->mimeData());
            else
                EnsureRoomForDocument(event->text().size() + textCursor().block().length(),
                                      WrapsAnywhere());
        } catch (const std::bad_alloc&) {
            event->accept();
            ReportOutOfMemory();
            return;
        }
    }
    const int key = event->key();
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool alt = (mods & Qt::AltModifier) && !(mods & Qt::ControlModifier);
    const bool characterKey = key > 0 && key < Qt::Key_Escape;
    const bool unnamedKey = (key == 0 || key == Qt::Key_unknown) && !event->text().isEmpty() &&
                            event->text()[0].isPrint();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Backspace ||
        key == Qt::Key_Escape ||
        ((characterKey || unnamedKey) && !alt && !(mods & Qt::MetaModifier)))
        emit CharacterKeyPressed();

    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && (mods & Qt::ShiftModifier)) {
        // Shift+Enter would insert a soft line break; a line break is CR LF.
        QKeyEvent plain(QEvent::KeyPress, key, mods & ~Qt::ShiftModifier, event->text());
        QPlainTextEdit::keyPressEvent(&plain);
        event->setAccepted(plain.isAccepted());
        return;
    }
    const QString text = event->text();
    if (!text.isEmpty()) {
        const QString kept = KeepCodePage(text);
        if (kept != text) {
            QKeyEvent replaced(event->type(), key, mods, event->nativeScanCode(),
                               event->nativeVirtualKey(), event->nativeModifiers(), kept,
                               event->isAutoRepeat(), static_cast<quint16>(kept.size()));
            QPlainTextEdit::keyPressEvent(&replaced);
            event->setAccepted(replaced.isAccepted());
            return;
        }
    }
    QPlainTextEdit::keyPressEvent(event);
}

void TextArea::inputMethodEvent(QInputMethodEvent* event) {
    try {
        EnsureRoomForDocument(event->commitString().size() + textCursor().block().length(),
                              WrapsAnywhere());
    } catch (const std::bad_alloc&) {
        event->accept();
        ReportOutOfMemory();
        return;
    }
    const QString kept = KeepCodePage(event->commitString());
    if (kept == event->commitString()) {
        QPlainTextEdit::inputMethodEvent(event);
        return;
    }
    QInputMethodEvent replaced(event->preeditString(), event->attributes());
    replaced.setCommitString(kept, event->replacementStart(), event->replacementLength());
    QPlainTextEdit::inputMethodEvent(&replaced);
    event->setAccepted(replaced.isAccepted());
}

bool TextArea::canInsertFromMimeData(const QMimeData* source) const {
    return source && (source->hasFormat(BytesMimeType) || source->hasText());
}

QMimeData* TextArea::createMimeDataFromSelection() const {
    const std::string bytes = DocumentToBytes(textCursor().selectedText());
    auto* mime = new QMimeData;
    mime->setText(BytesToForeign(bytes));
    mime->setData(BytesMimeType, QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    return mime;
}

void TextArea::insertFromMimeData(const QMimeData* source) {
    // An empty clipboard comes as no data or data without text.
    if (!source)
        return;
    // Reached by keys, drop and the context menu, inside the toolkit's own
    // work, where nothing may be thrown.
    try {
        MakeSureOfRoomToInsert(source);
    } catch (const std::bad_alloc&) {
        ReportOutOfMemory();
        return;
    }
    QString text;
    if (source->hasFormat(BytesMimeType)) {
        const QByteArray bytes = source->data(BytesMimeType);
        text = BytesToDocument(
            std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    } else if (source->hasText()) {
        text = ForeignToDocument(source->text());
    }
    if (text.isEmpty())
        return;
    QTextCursor cursor = textCursor();
    cursor.insertText(text);
    setTextCursor(cursor);
    ensureCursorVisible();
}

} // namespace windows
