// The view's state and the work its parts share: one struct behind the
// TextView, whose parts live each in a file of its own (geometry, motion,
// editing, painting, keys, mouse). Not for use outside the view.
#pragma once

#include "os/room.h"
#include "textmodel/document.h"
#include "textview/clipboardformats.h"
#include "textview/rowlayout.h"
#include "textview/style.h"
#include "textview/textview.h"

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QPointer>

#include <array>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

class QPainter;
class QWheelEvent;

namespace textview {

using textmodel::Block;
using textmodel::Document;
using textmodel::Edit;
using textmodel::EditHistory;
using textmodel::TextBuffer;

inline constexpr int Margin = 4;

// The spaces and the punctuation that end a word for the word keys.
constexpr bool IsSpaceByte(unsigned char b) {
    return b == ' ' || b == '\t' || b == 0x0B || b == 0x0C || b == 0xA0;
}

constexpr bool IsPunctuationByte(unsigned char b) {
    constexpr std::string_view marks = ".,?!@#$:;-<>[](){}=/+%&^*'\"`~|\\";
    return marks.find(static_cast<char>(b)) != std::string_view::npos;
}

// What a byte is to the word keys and the double click.
enum class ByteKind : std::uint8_t { Letter, Space, Punctuation };

// The view shows a document and follows its changes; what it keeps of its
// own is what it shows: the caret, the selection, the scroll, the rows laid
// out, a composition.
struct TextView::Impl : private textmodel::DocumentObserver {
    // A view made without a document has one of its own.
    Impl(TextView* view, Document* given)
        : q(view), own(given ? nullptr : std::make_unique<Document>()),
          document(given ? *given : *own), buffer(document.Text()), layout(buffer) {
        document.AddObserver(this);
    }
    ~Impl() { document.RemoveObserver(this); }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    TextView* q;
    std::unique_ptr<Document> own;
    Document& document;
    const TextBuffer& buffer; // the document's text, read
    RowLayout layout;

    std::size_t anchor = 0;
    std::size_t caret = 0;
    std::int32_t wantedX = -1; // kept while moving up and down
    std::size_t top = 0;       // where the first row shown starts

    Style style; // how the bytes look, made again when the font changes

    QBasicTimer blink;
    bool caretShown = true;
    QBasicTimer autoScroll;
    QPoint mouse;

    bool selecting = false;
    bool dragCandidate = false;
    bool words = false; // a double click selects by words while dragging
    bool lines = false; // a triple click by whole lines
    std::size_t wordStart = 0;
    std::size_t wordEnd = 0;
    QPoint pressPoint;
    bool movedByDrop = false;
    std::optional<std::size_t> dropAt;
    // What an input method composes, shown inline at the caret and pushing
    // the rest of the row on; its own cursor (-1: none shown) and formats.
    QString preedit;
    int preeditCursor = -1;
    QList<QInputMethodEvent::Attribute> preeditFormats;
    qreal PreeditWidth(int upTo = -1) const;
    // A composition still open when the caret is about to move, the focus
    // leaves or a command reads the text is committed where it stands, once:
    // the input method is reset, and what it hands back on that reset is
    // dropped (below).
    void CommitPreedit();
    // A composition the text no longer has a place for (the whole text
    // replaced) is forgotten, here and by the input method.
    void ForgetPreedit();
    void ClearPreedit() {
        preedit.clear();
        preeditCursor = -1;
        preeditFormats.clear();
    }
    // ibus, asked to reset while it still holds a composition, commits it
    // (its daemon does so for an engine such as m17n unless the client says
    // it commits itself, which Qt's ibus support never says). That second
    // commit is dropped wherever it lands, the password field included: the
    // first commit it drops that repeats the composition, while the input
    // method sends nothing else and for a few seconds at most.
    class CompositionEcho : public QObject {
    public:
        ~CompositionEcho() override;
        void Expect(const QString& composed);

    protected:
        bool eventFilter(QObject* watched, QEvent* event) override;
        void timerEvent(QTimerEvent* event) override;

    private:
        void Stop();
        QString expected_;
        QBasicTimer patience_;
    } echo;
    // A composition the input method has just committed whole, until the
    // events in hand are handled: where the focus leaves meanwhile, Qt
    // committed it for the focus change and reset the input method.
    QString committedWhole;
    void PaintPreedit(QPainter& painter, QPointF at) const;
    int wheelRest = 0;
    QElapsedTimer sinceDoubleClick; // a third click soon after selects the line
    QPoint doubleClickPoint;

    qint64 scale = 1; // bytes per step of the scroll bar
    bool settingBar = false;

    // Metrics and geometry.
    void UpdateStyle();
    // Rows laid out anew for these advances and the view's width; what was
    // known of the old rows (the bar's end, the last line end seen) goes.
    void SetLayoutMetrics(const ByteAdvances& advances);
    std::int32_t LayoutWidth() const {
        return std::max(1, q->viewport()->width() - 2 * Margin) * Fixed;
    }
    int FullRows() const {
        return std::max(1, (q->viewport()->height() - 2 * Margin) / style.LineHeight());
    }
    std::optional<int> RowY(std::size_t offset);
    // The top of a row, in sight or not; see CharacterBox.
    qint64 RowTop(const Row& target);
    Row RowIndexed(int index);

    // Every entry from Qt runs through here: running out of memory there
    // gives back what the work took and tells the user once; a paint that
    // cannot be made is skipped, and said so after it.
    template <class Work> void Guard(Work&& work, bool painting = false) {
        try {
            work();
        } catch (const std::bad_alloc&) {
            painting ? RefusedWhilePainting() : Refused();
        } catch (const std::length_error&) {
            painting ? RefusedWhilePainting() : Refused();
        }
    }
    void Refused() {
        os::GiveBack();
        emit q->RanOutOfMemory();
    }
    // Said once, after the paint, until a paint works again.
    void RefusedWhilePainting() {
        os::GiveBack();
        if (paintRefused)
            return;
        paintRefused = true;
        QMetaObject::invokeMethod(
            q, [this] { emit q->RanOutOfMemory(); }, Qt::QueuedConnection);
    }
    bool paintRefused = false;
    std::function<bool()> pasteGate;
    std::function<bool(const QList<QUrl>&, QPoint)> urlDrop;
    // A paste the user asked for by key or menu, through the gate.
    void PasteThroughGate() {
        if (!pasteGate || pasteGate())
            q->paste();
    }

    // Scrolling, the wheel and the text's size.
    void StepBar(int action);
    void Wheel(QWheelEvent& event);
    void Zoom(int steps);
    int zoomSteps = 0;
    int unzoomedPixels = 0; // the font's size before any zoom
    std::size_t MaxTop();
    // The scroll bar's end: MaxTop as it was last found, moved with the
    // edits since, while they add or take no line and stay before the chunk
    // its rows are laid out from. In a long line every key would lay the
    // line's end out again, for a bar whose end it moves by a byte; a row off
    // is a fraction of a pixel.
    struct BarEnd {
        bool known = false;
        std::size_t maxTop = 0;
        std::size_t lastChunk = 0; // where the chunk holding maxTop starts
        std::size_t lines = 0;
    } barEnd;
    std::size_t BarMaxTop();
    // Where the last change's line ended on the screen, after it: while the
    // next change in the same line leaves it there, the rows below have not
    // moved and are not painted again.
    struct LineEndSeen {
        bool known = false;
        std::size_t line = 0, lines = 0, top = 0;
        int y = 0;
    } lineEndSeen;
    void MoveBarEnd(std::size_t position, std::size_t removed, std::size_t added);
    void UpdateScrollBar();
    void UpdateScrollBarSoon();
    bool barPending = false;
    void SetTop(std::size_t offset);
    void ScrollRows(int rows);
    void EnsureCaretVisible();

    // Positions.
    std::size_t Clamp(std::size_t offset) const {
        offset = std::min(offset, buffer.Size());
        return buffer.InsideBreak(offset) ? offset - 1 : offset;
    }
    std::size_t Before(std::size_t offset) const {
        if (offset == 0)
            return 0;
        return buffer.InsideBreak(offset - 1) ? offset - 2 : offset - 1;
    }
    std::size_t After(std::size_t offset) const {
        if (offset >= buffer.Size())
            return buffer.Size();
        return buffer.InsideBreak(offset + 1) ? offset + 2 : offset + 1;
    }
    // Back over the word (and the spaces after it) before `from`, and on
    // over the word at `from`, within the line.
    std::size_t BackOverWord(std::size_t from, std::size_t lineStart) const;
    // Past the bytes of one kind (letters, spaces, punctuation) before the
    // limit, forwards or backwards.
    std::size_t SkipForward(std::size_t from, std::size_t limit, ByteKind kind) const;
    std::size_t SkipBackward(std::size_t from, std::size_t limit, ByteKind kind) const;
    std::size_t OverWord(std::size_t from, std::size_t lineEnd) const;
    std::size_t WordBefore(std::size_t offset) const;
    std::size_t WordAfter(std::size_t offset) const;
    // The start and the end of the word at a place, as a double click takes
    // it; nothing where there is no word to go to.
    std::optional<std::size_t> StartOfWord(std::size_t offset) const;
    std::optional<std::size_t> EndOfWord(std::size_t offset) const;
    std::pair<std::size_t, std::size_t> WordUnder(std::size_t offset) const;
    // A drag on from a double click: the word the mouse is over joins the
    // selection up to its nearer edge; between words the selection stays.
    void ExtendByWords(std::size_t at, int mouseX);
    // The line at a place with its line break, and a drag on from a triple
    // click: the selection runs over whole lines from the one clicked.
    std::pair<std::size_t, std::size_t> LineUnder(std::size_t offset) const;
    void ExtendByLines(std::size_t at);
    // The selection dragged on to `at`, by whatever the click chose.
    void ExtendTo(std::size_t at, int mouseX);
    std::size_t InRow(const Row& row, std::int32_t x) const;
    std::size_t RowEndCaret(const Row& row) const {
        return row.lastOfLine || row.end == row.start ? row.end : row.end - 1;
    }
    std::size_t SelStart() const { return std::min(anchor, caret); }
    std::size_t SelEnd() const { return std::max(anchor, caret); }

    // Changes.
    void Select(std::size_t newAnchor, std::size_t newCaret, bool keepX = false);
    void Move(Motion motion, bool extend);
    // The document's edit; the view follows it as it follows every change.
    void Replace(std::size_t from, std::size_t to, std::string_view bytes, EditHistory::Kind kind,
                 char typed = 0) {
        document.Replace(from, to, bytes, kind, typed);
    }
    // An edit of the user's (an edit, Undo, Redo) leaves the caret after
    // what came; the whole text replaced for a command, at the start.
    void BeforeChange() override { KeepSharedSelection(); }
    void Changed(const textmodel::Change& change) override;
    void AfterChange(std::size_t position, std::size_t removed, std::size_t added, bool user);
    void ShareSelection();
    // Before any change of the text: the primary selection keeps its bytes.
    void KeepSharedSelection() {
        if (shared)
            shared->Keep();
        shared = nullptr;
    }
    QPointer<SelectionMime> shared;
    // A stretch where it is stored.
    textmodel::Pieces PiecesOf(std::size_t from, std::size_t to) const {
        return buffer.PiecesOf(from, to);
    }
    // Growth with the document's room policy (the oldest undo steps go
    // before it is refused).
    template <class Grow> void WithRoom(Grow&& grow) { document.WithRoom(grow); }
    template <class Make> auto WithRoomFor(Make&& make) { return document.WithRoomFor(make); }
    void RestartBlink();
    void UpdateCaret();

    // Painting.
    // The bytes from `split` on are drawn `shift` pixels further right.
    void PaintRow(QPainter& painter, const Row& row, int y, const QColor& color,
                  std::size_t split = SIZE_MAX, qreal shift = 0) const;
};

} // namespace textview
