// What screen readers are told of a view: its text changes, with the text a
// removal took, its caret moves and selection changes; and the factory that
// makes every text view a text to them.
//
// No event carries more than LargestTold characters. A change is told with
// its texts when they are at most that long, as screen readers speak typing,
// a word taken away or a paste; a larger one (an Open, a large paste,
// Encrypt) is told with the first LargestTold characters of each side, and
// the caret is told after it whether it moved or not, which has readers ask
// for what they show. Qt's bridge gives an event's length as that of its
// text, and a reader never asks for what it is not shown, so a large change
// costs it the piece, not megabytes over the bus in one message (a reader
// stalled on them past the bus's timeouts; Orca passes over an insertion of
// more than 1000 characters anyway).
#include "textview/accessibleboundary.h"
#include "textview/codepage.h"
#include "textview/style.h"
#include "textview/textaccessible.h"
#include "textview/textview.h"

#include <QAccessible>

#include <algorithm>
#include <memory>
#include <string>

namespace textview {

namespace {

Announcements destination;

// The most text one event carries.
constexpr std::size_t LargestTold = 4096;

// What a screen reader was last told of one view, and the text around the
// caret as it was, so that a removal is announced with the text it removed
// (TextChanged comes after the change).
class Announcer {
public:
    explicit Announcer(TextView* view) : view_(view) {}

    void Changed(std::size_t position, std::size_t removed, std::size_t added) {
        if (!destination.listening()) {
            known_ = false;
            return;
        }
        const int at = ToInt(position);
        const std::size_t told = std::min(removed, LargestTold);
        if (removed == 0 && added > 0) {
            QAccessibleTextInsertEvent event(view_, at, Text(position, added));
            destination.tell(&event);
        } else if (removed > 0 && added == 0) {
            QAccessibleTextRemoveEvent event(view_, at, Removed(position, told, removed, added));
            destination.tell(&event);
        } else if (removed > 0) {
            QAccessibleTextUpdateEvent event(view_, at, Removed(position, told, removed, added),
                                             Text(position, added));
            destination.tell(&event);
        }
        Moved(removed > LargestTold || added > LargestTold);
    }

    // The caret and the selection as they are now, told if they moved, or
    // the caret in any case when `tellCaret`.
    void Moved(bool tellCaret = false) {
        if (!destination.listening()) {
            known_ = false;
            return;
        }
        const std::size_t caret = view_->Caret();
        const std::size_t start = view_->SelectionStart();
        const std::size_t end = view_->SelectionEnd();
        if (!known_ || caret != caret_ || tellCaret) {
            QAccessibleTextCursorEvent event(view_, ToInt(caret));
            destination.tell(&event);
        }
        // A caret without a selection moving is no change of selection.
        const bool selected = start != end, wasSelected = start_ != end_;
        if ((!known_ && selected) ||
            ((selected || wasSelected) && (start != start_ || end != end_))) {
            QAccessibleTextSelectionEvent event(view_, ToInt(start), ToInt(end));
            event.setCursorPosition(ToInt(caret));
            destination.tell(&event);
        }
        caret_ = caret;
        start_ = start;
        end_ = end;
        Remember();
    }

    // Starts from the view as it is, without telling anything.
    void Start() {
        if (!destination.listening())
            return;
        caret_ = view_->Caret();
        start_ = view_->SelectionStart();
        end_ = view_->SelectionEnd();
        Remember();
    }

private:
    // Enough for a Backspace, a Delete, a cut or a word typed over.
    static constexpr std::size_t Around = 256;
    static constexpr std::size_t LargestSelection = 4096;

    // The inserted text, as far as it is told.
    QString Text(std::size_t position, std::size_t length) const {
        return ReadableIn(*view_, position, position + std::min(length, LargestTold));
    }

    void Remember() {
        std::size_t from = start_, to = end_;
        if (to - from > LargestSelection)
            from = to = caret_;
        from = from > Around ? from - Around : 0;
        to = std::min(view_->Size(), to + Around);
        from_ = from;
        near_ = view_->BytesIn(from, to);
        known_ = true;
    }

    // The first `length` of the `removed` characters that gave way to
    // `added`: known when they lay near the caret, otherwise as many spaces.
    QString Removed(std::size_t position, std::size_t length, std::size_t removed,
                    std::size_t added) const {
        if (known_ && position >= from_ && position + length <= from_ + near_.size()) {
            const std::size_t at = position - from_;
            // The bytes around are as they were: before the change, the text's
            // own; after what is told, the next removed byte or the text after.
            const bool crBefore =
                at > 0 ? near_[at - 1] == '\r'
                       : position > 0 && view_->BytesIn(position - 1, position) == "\r";
            const std::size_t next = at + length;
            const bool lfAfter =
                next < near_.size()
                    ? near_[next] == '\n'
                    : length == removed &&
                          view_->BytesIn(position + added, position + added + 1) == "\n";
            return Style::Readable(std::string_view(near_).substr(at, length), crBefore, lfAfter);
        }
        return QString(ToInt(length), QChar(u' '));
    }

    TextView* view_;
    bool known_ = false;
    std::size_t caret_ = 0, start_ = 0, end_ = 0;
    std::size_t from_ = 0;
    std::string near_;
};

void AnnounceTextChanges(TextView* view) {
    // The bridge may let an interface go and ask for a new one; the view
    // keeps its one announcer, or every change would be told twice.
    const QString name = QStringLiteral("textAnnouncer");
    if (view->findChild<QObject*>(name, Qt::FindDirectChildrenOnly))
        return;
    auto* holder = new QObject(view);
    holder->setObjectName(name);
    auto announcer = std::make_shared<Announcer>(view);
    announcer->Start();
    QObject::connect(view, &TextView::TextChanged, holder,
                     [announcer](std::size_t position, std::size_t removed, std::size_t added) {
                         Guarded([&] { announcer->Changed(position, removed, added); });
                     });
    QObject::connect(view, &TextView::SelectionMoved, holder,
                     [announcer] { Guarded([&] { announcer->Moved(); }); });
}

// Nothing can listen to a view before its interface is made, so the
// announcer comes with the interface.
QAccessibleInterface* Factory(const QString& key, QObject* object) {
    if (key != QLatin1String(TextView::staticMetaObject.className()))
        return nullptr;
    auto* view = qobject_cast<TextView*>(object);
    if (!view)
        return nullptr;
    AnnounceTextChanges(view);
    return new TextViewAccessible(view);
}

} // namespace

void InstallTextViewAccessibility(Announcements to) {
    destination = to;
    QAccessible::installFactory(Factory);
}

} // namespace textview
