// The text area: a view of the program's own over the text as bytes. It lays
// out and paints only the rows in sight, so its cost is set by what is
// visible and what changed, never by the length of the text or of a line.
//
// Offsets are byte offsets into the text. A line break is the pair CR LF and
// the caret never stands inside one; a lone CR or LF is a character of its
// line, drawn as a mark of the view's own.
#pragma once

#include <QAbstractScrollArea>
#include <QList>
#include <QUrl>

#include "textmodel/block.h"
#include "textmodel/edithistory.h"

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class QMimeData;

namespace textmodel {
class Document;
}

namespace textview {

// Where a caret move goes: a character, a word, the start or end of the
// visual row, of the line (between two line breaks), of the text, or the
// row above or below.
enum class Motion {
    Left,
    Right,
    WordLeft,
    WordRight,
    RowStart,
    RowEnd,
    LineStart,
    LineEnd,
    Up,
    Down,
    Start,
    End
};

class TextView : public QAbstractScrollArea {
    Q_OBJECT
public:
    // A view of a document of its own.
    explicit TextView(QWidget* parent = nullptr);
    // A view of `document`, which outlives it; whoever edits the document
    // directly sees the view follow (the whole text replaced: the caret at
    // the start, as SetBytes leaves it).
    explicit TextView(textmodel::Document& document, QWidget* parent = nullptr);
    ~TextView() override;

    // The whole text, its length, and a stretch of it.
    std::string Bytes() const;
    // The text where it is stored, in order, valid until it changes.
    textmodel::Pieces Pieces() const;
    std::size_t Size() const;
    std::string BytesIn(std::size_t from, std::size_t to) const;
    // A stretch as characters, one a byte, made from where it is stored.
    QString UnicodeIn(std::size_t from, std::size_t to) const;

    // Replaces the whole text, taken up to its first byte 0; `undoable` makes
    // it one edit that Undo takes back, otherwise the history starts afresh.
    // The caret goes to the start. Not a user's edit. Throws std::bad_alloc,
    // with nothing changed, when there is no room for it.
    void SetBytes(std::string_view bytes, bool undoable);
    // The same with bytes already in a block of their own, taken as the
    // text's storage without a copy (the room after them is the gap).
    // With `remake`, the step Undo takes back keeps no bytes: the old text
    // is made again from the new one.
    void AdoptBytes(textmodel::Block block, bool undoable,
                    std::shared_ptr<const textmodel::Remake> remake = nullptr);

    // The caret and the selection, which runs from the anchor to the caret.
    std::size_t Caret() const;
    std::size_t Anchor() const;
    std::size_t SelectionStart() const;
    std::size_t SelectionEnd() const;
    bool HasSelection() const;
    std::string SelectedBytes() const;
    // Offsets are clamped to the text and kept out of a line break; the caret
    // is scrolled into view.
    void SetSelection(std::size_t anchor, std::size_t caret);
    void SetCaret(std::size_t offset) { SetSelection(offset, offset); }
    // The caret moves a user has, by keys; `extend` keeps the anchor where
    // it is, so the selection grows or shrinks.
    void MoveCaret(Motion motion, bool extend = false);

    // A composition under way becomes text where it stands, once, and the
    // input method forgets it: before a command reads or replaces the text.
    // Throws std::bad_alloc, with the composition still open, when there is
    // no room for it.
    void CommitComposition();

    // Replaces the selection (or inserts at the caret) as the user's edit:
    // one step of Undo, ChangedByUser. Characters are bytes already.
    void ReplaceSelection(std::string_view bytes);
    // Replaces the whole text with the block's bytes as the user's edit: one
    // step of Undo, which gives the old storage back as it was; the caret
    // goes to `caret`.
    void ReplaceWhole(textmodel::Block block, std::size_t caret);
    // Runs `grow`, which makes something new for the text, as the view's own
    // edits grow: when the machine cannot give it, the oldest undo steps go
    // and it runs again; std::bad_alloc goes on once none is left.
    void GrowWithRoom(const std::function<void()>& grow);

    // Asked before a paste by key or from the context menu, which may have to
    // wait for another program: false gives the paste up. None: paste at once.
    void SetPasteGate(std::function<bool()> gate);
    // Takes a drop of URLs (files from a file manager, links), which is never
    // typed into the text: true when it was taken. `at` is where it was
    // dropped, on the screen. None: such drops are refused.
    void SetUrlDrop(std::function<bool(const QList<QUrl>& urls, QPoint at)> take);

    // The Edit commands and the history. Copy and Cut of a text the
    // clipboard cannot give others change nothing and say so
    // (TooLargeForClipboard); false then.
    bool cut();
    bool copy();
    void paste();
    void selectAll();
    void undo();
    void redo();
    bool IsUndoAvailable() const;
    bool IsRedoAvailable() const;

    // The text's size: `steps` larger (smaller when negative) than the
    // window's font, about a tenth each; nothing of it is remembered.
    void Zoom(int steps);
    int ZoomSteps() const;

    // Where things are, in the viewport's coordinates.
    QRect CaretRect() const;
    // Where a character is drawn; empty when its row is not in sight.
    QRect CharacterRect(std::size_t offset) const;
    // Where a character is drawn or would be: a row out of sight lies above
    // or below the viewport, as far as the rows between take (counted within
    // a screen of those in sight, estimated beyond).
    QRect CharacterBox(std::size_t offset) const;
    std::size_t OffsetAt(QPoint point) const;
    // The visual row holding `offset`: [start, end), the end before the line
    // break or where the next row starts.
    std::pair<std::size_t, std::size_t> RowAround(std::size_t offset) const;

    // Clipboard data as the view offers it for a stretch of bytes, and the
    // bytes it takes from data (nothing when it holds no text).
    QMimeData* CreateMimeData(std::size_t from, std::size_t to) const;

signals:
    // A key that produces a character code was typed.
    void CharacterKeyPressed();
    // The user changed the text by any route (keys, mouse, undo, input method).
    void ChangedByUser();
    // Any change of the text, the program's own included: at `position`,
    // `removed` bytes gave way to `added` bytes.
    void TextChanged(std::size_t position, std::size_t removed, std::size_t added);
    // The caret or the selection moved.
    void SelectionMoved();
    // An edit by key, mouse or drop was refused for want of memory; nothing
    // changed. (The public edit calls throw std::bad_alloc instead.)
    void RanOutOfMemory();
    // Copy or Cut was refused: the selection is more than the clipboard can
    // hand to other programs.
    void TooLargeForClipboard();
    // Find or Replace was chosen in the context menu, which offers them only
    // where someone listens.
    void FindAsked();
    void ReplaceAsked();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void changeEvent(QEvent* event) override;

private:
    TextView(textmodel::Document* document, QWidget* parent);
    QVariant InputMethodAnswer(Qt::InputMethodQuery query) const;

    struct Impl;
    std::unique_ptr<Impl> d_;
};

} // namespace textview
