// A plain-text area that holds bytes exactly. In the document a line break
// (CR LF) is a paragraph break; a lone CR and a lone LF are kept as two
// visible control pictures that the code page never produces.
#pragma once

#include <QPlainTextEdit>

#include <memory>
#include <string>
#include <string_view>

namespace windows {

inline constexpr char16_t LoneCr = 0x240D;
inline constexpr char16_t LoneLf = 0x240A;
inline constexpr const char* BytesMimeType = "application/x-tavrinel-bytes";

// Bytes (taken up to the first NUL) as the document's characters.
QString BytesToDocument(std::string_view bytes);
// The document's raw text (paragraph breaks as U+2029) back as bytes.
std::string DocumentToBytes(const QString& raw);
// Text from other programs: its line ends ("\r\n", "\n", "\r") become line
// breaks, characters outside the code page become "?".
QString ForeignToDocument(const QString& text);
// Bytes as plain text for other programs, with "\n" line ends.
QString BytesToForeign(std::string_view bytes);

class TextArea : public QPlainTextEdit {
    Q_OBJECT
public:
    // A text with an unbroken run at least this long wraps anywhere. While
    // it is edited, wrapping at words comes back only once no run of the
    // lower length is left; a whole new text decides from itself alone.
    static constexpr int WrapAnywhereFrom = 1024;
    static constexpr int WrapWordsBelow = 256;

    explicit TextArea(QWidget* parent = nullptr);
    ~TextArea() override;

    std::string Bytes() const;
    // Replaces the whole text; `undoable` makes it one edit that Undo takes
    // back, otherwise the undo history starts afresh.
    void SetBytes(std::string_view bytes, bool undoable);
    bool WrapsAnywhere() const;

    // The Edit operations that grow the text make sure of the room first.
    // Paste throws std::bad_alloc, with nothing changed, when there is none;
    // Undo and Redo (which the window's commands do not run) show the box.
    void paste();
    void undo();
    void redo();

signals:
    // A key that produces a character code was typed.
    void CharacterKeyPressed();
    // The user changed the text by any route (keys, mouse, undo, input method).
    void ChangedByUser();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    QMimeData* createMimeDataFromSelection() const override;
    void insertFromMimeData(const QMimeData* source) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void OnContentsChange(int position, int removed, int added);
    void UpdateWrapMode(bool wholeText);
    // Throws std::bad_alloc when the clipboard's text would not fit.
    void MakeSureOfRoomToInsert(const QMimeData* source) const;
    // Room for what Undo or Redo may bring back: at most the largest text
    // the history has held.
    bool RoomForHistory() const;
    void ReportOutOfMemory();

    struct RunCounts;
    std::shared_ptr<RunCounts> runs_;
    bool settingText_ = false;
    qsizetype largestInHistory_ = 0;
};

} // namespace windows
