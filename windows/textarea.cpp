#include "windows/textarea.h"

#include "windows/codepage.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <new>
#include <sys/mman.h>

namespace windows {

namespace {

constexpr char16_t ParagraphSeparator = 0x2029;
constexpr char16_t LineSeparator = 0x2028;

bool BreaksRun(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == ParagraphSeparator || c == LineSeparator;
}

// The longest run of characters without a place to wrap, counted up to `enough`.
int LongestRun(const QChar* p, qsizetype size, int enough) {
    int longest = 0, run = 0;
    for (qsizetype i = 0; i < size; ++i) {
        if (BreaksRun(p[i].unicode())) {
            run = 0;
        } else if (++run > longest) {
            longest = run;
            if (longest >= enough)
                break;
        }
    }
    return longest;
}

// The document takes several times the text's own size while it builds its
// blocks, and it does not survive running out of memory halfway (it is left
// broken, or crashes). So make sure of the room before the old text is touched.
void EnsureRoomForDocument(qsizetype characters) {
    constexpr std::size_t Factor = 4;
    const std::size_t bytes = Factor * sizeof(QChar) * static_cast<std::size_t>(characters);
    if (bytes < (std::size_t(64) << 20))
        return;
    void* room = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (room == MAP_FAILED)
        throw std::bad_alloc();
    ::munmap(room, bytes);
}

} // namespace

QString BytesToDocument(std::string_view bytes) {
    bytes = bytes.substr(0, bytes.find('\0'));
    QString text(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    QChar* out = text.data();
    const std::size_t n = bytes.size();
    for (std::size_t i = 0; i < n; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b == '\r') {
            if (i + 1 < n && bytes[i + 1] == '\n') {
                *out++ = QChar(u'\n');
                ++i;
            } else {
                *out++ = QChar(LoneCr);
            }
        } else if (b == '\n') {
            *out++ = QChar(LoneLf);
        } else {
            *out++ = QChar(ByteToUnicode(b));
        }
    }
    text.truncate(out - text.constData());
    return text;
}

std::string DocumentToBytes(const QString& raw) {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(raw.size()) + 1024);
    for (QChar qc : raw) {
        const char16_t c = qc.unicode();
        if (c < 0x80 && c != u'\n' && c != u'\r') {
            bytes += static_cast<char>(c);
        } else if (c == ParagraphSeparator || c == LineSeparator || c == u'\n' || c == u'\r') {
            bytes += "\r\n";
        } else if (c == LoneCr) {
            bytes += '\r';
        } else if (c == LoneLf) {
            bytes += '\n';
        } else if (int b = UnicodeToByte(c); b > 0) {
            bytes += static_cast<char>(b);
        } else if (c != 0xFDD0 && c != 0xFDD1) { // frame marks carry no text
            bytes += '?';
        }
    }
    return bytes;
}

QString ForeignToDocument(const QString& text) {
    QString kept;
    kept.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const char16_t u = c.unicode();
        if (u == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            continue; // the "\n" that follows makes the line break
        if (u == u'\r' || u == u'\n' || u == ParagraphSeparator || u == LineSeparator)
            kept += QChar(u'\n');
        else if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            kept += QChar(u'?'), ++i;
        else
            kept += InCodePage(u) && u != 0 ? c : QChar(u'?');
    }
    return kept;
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
    const QString text = BytesToDocument(bytes);
    const int run = LongestRun(text.constData(), text.size(), WrapAnywhereFrom);
    // Choose the wrap mode while the document is empty, so that neither the
    // old text nor the new one is ever laid out in the slow mode.
    auto chooseMode = [&] {
        if (run >= WrapAnywhereFrom)
            setWordWrapMode(QTextOption::WrapAnywhere);
        else if (run < WrapWordsBelow)
            setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    };
    EnsureRoomForDocument(text.size());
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
    }
    moveCursor(QTextCursor::Start);
}

void TextArea::OnContentsChange(int position, int removed, int added) {
    if (!settingText_ && (removed > 0 || added > 0))
        emit ChangedByUser();
    QTextBlock block = document()->findBlock(position);
    const QTextBlock last = document()->findBlock(position + added);
    for (; block.isValid(); block = block.next()) {
        int run = 0;
        if (block.length() > WrapWordsBelow) {
            const QString text = block.text();
            run = LongestRun(text.constData(), text.size(), WrapAnywhereFrom);
        }
        auto* mark = static_cast<RunMark*>(block.userData());
        if (run < WrapWordsBelow) {
            if (mark)
                block.setUserData(nullptr);
        } else {
            const bool high = run >= WrapAnywhereFrom;
            if (!mark || mark->High() != high)
                block.setUserData(
                    new RunMark(runs_, high ? runs_->atLeastHigh : runs_->atLeastLow, high));
        }
        if (block == last)
            break;
    }
    UpdateWrapMode();
}

void TextArea::UpdateWrapMode() {
    if (runs_->atLeastHigh > 0 && !WrapsAnywhere())
        setWordWrapMode(QTextOption::WrapAnywhere);
    else if (runs_->atLeastHigh + runs_->atLeastLow == 0 && WrapsAnywhere())
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
}

void TextArea::keyPressEvent(QKeyEvent* event) {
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
