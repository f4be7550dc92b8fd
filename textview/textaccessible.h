// The text view as screen readers see it: an editable, multi-line text whose
// offsets are the view's byte offsets (each byte one character of the code
// page), read by character, word, sentence, visual row and line, and edited
// as the user edits it.
#pragma once

#include <QAccessibleWidget>

#include <cstddef>
#include <string_view>
#include <utility>

class QObject;
class QString;

namespace textview {

class TextView;

class TextViewAccessible : public QAccessibleWidget,
                           public QAccessibleTextInterface,
                           public QAccessibleEditableTextInterface {
public:
    explicit TextViewAccessible(TextView* view);

    void* interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;
    // The scroll bars; the viewport is the text itself, not a part of it.
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;

    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;

    int cursorPosition() const override;
    void setCursorPosition(int position) override;

    QString text(QAccessible::Text t) const override;
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                             int* startOffset, int* endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                            int* startOffset, int* endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                         int* endOffset) const override;
    int characterCount() const override;

    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

    void deleteText(int startOffset, int endOffset) override;
    void insertText(int offset, const QString& text) override;
    void replaceText(int startOffset, int endOffset, const QString& text) override;

private:
    using Span = std::pair<std::size_t, std::size_t>;

    TextView* View() const;
    // The unit holding `offset` (at most the text's size).
    Span UnitAround(std::size_t offset, QAccessible::TextBoundaryType boundary) const;
    Span CharacterAround(std::size_t offset) const;
    Span FoundAround(std::size_t offset, QAccessible::TextBoundaryType boundary) const;
    Span RowHolding(std::size_t offset) const;
    Span LineHolding(std::size_t offset) const;
    QString Answer(Span span, int* startOffset, int* endOffset) const;
    // Replaces [from, to) as the user's edit, the user's caret and selection
    // kept where they were in the text around it.
    void Edit(std::size_t from, std::size_t to, std::string_view bytes);
};

// A stretch of a view's text as screen readers read it, one character a byte
// (Style::Readable).
QString ReadableIn(const TextView& view, std::size_t from, std::size_t to);

// Where the views' announcements go: by default to the screen reader's
// bridge, while one listens. A test run without a bridge gives its own.
struct Announcements {
    bool (*listening)() = QAccessible::isActive;
    void (*tell)(QAccessibleEvent* event) = QAccessible::updateAccessibility;
};

// Makes every text view a text to screen readers, with its text changes,
// caret moves and selection changes announced. Before the first view is
// asked for its interface.
void InstallTextViewAccessibility(Announcements to = {});

} // namespace textview
