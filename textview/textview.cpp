// The view's construction and what it tells of its text and selection.
#include "textview/viewstate.h"

#include "textview/codepage.h"

#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWheelEvent>

#include <utility>

namespace textview {

namespace {

// The bar counts in bytes: every key moves its range by one, which no pixel
// shows, and painting it again (the style's gradients, blended on other
// threads) cost more than the key. It is painted again only when what it
// shows changes.
class QuietScrollBar : public QScrollBar {
public:
    using QScrollBar::QScrollBar;

protected:
    void sliderChange(SliderChange change) override {
        const Look now = Shown();
        if (now == shown_)
            return;
        const Look before = std::exchange(shown_, now);
        // A thumb that only moved (a drag, a scroll) is painted where it was
        // and where it is: the whole bar's gradients cost more than the text.
        if (before.slider.size() == now.slider.size() && before.atMinimum == now.atMinimum &&
            before.atMaximum == now.atMaximum && !before.slider.isEmpty()) {
            update(before.slider.united(now.slider).adjusted(-2, -2, 2, 2));
            return;
        }
        QScrollBar::sliderChange(change);
    }

private:
    struct Look {
        QRect slider;
        bool atMinimum = false, atMaximum = false;
        bool operator==(const Look&) const = default;
    };
    Look Shown() const {
        QStyleOptionSlider option;
        initStyleOption(&option);
        return {style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider,
                                        this),
                value() == minimum(), value() == maximum()};
    }
    Look shown_;
};

} // namespace

TextView::TextView(QWidget* parent) : TextView(nullptr, parent) {}

TextView::TextView(textmodel::Document& document, QWidget* parent) : TextView(&document, parent) {}

TextView::TextView(textmodel::Document* document, QWidget* parent)
    : QAbstractScrollArea(parent), d_(std::make_unique<Impl>(this, document)) {
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, true);
    setAcceptDrops(true);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    d_->UpdateStyle();
    setVerticalScrollBar(new QuietScrollBar(Qt::Vertical, this));
    QScrollBar* bar = verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this](int value) {
        if (!d_->settingBar)
            d_->Guard([&] { d_->SetTop(static_cast<std::size_t>(value * d_->scale)); });
    });
    connect(bar, &QScrollBar::actionTriggered, this,
            [this](int action) { d_->Guard([&] { d_->StepBar(action); }); });
    // The wheel over the bar scrolls as over the text: the bar counts in
    // bytes, which would move a few of them.
    bar->installEventFilter(this);
    d_->UpdateScrollBar();
}

bool TextView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == verticalScrollBar() && event->type() == QEvent::Wheel) {
        wheelEvent(static_cast<QWheelEvent*>(event));
        return true;
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

TextView::~TextView() = default;

std::string TextView::Bytes() const {
    return d_->document.Bytes();
}

textmodel::Pieces TextView::Pieces() const {
    return d_->document.Pieces();
}

std::size_t TextView::Size() const {
    return d_->buffer.Size();
}

QString TextView::UnicodeIn(std::size_t from, std::size_t to) const {
    // Two bytes a character.
    os::MakeSureOfRoom(2 * (std::min(to, Size()) - std::min(from, std::min(to, Size()))));
    return BytesToUnicode(d_->PiecesOf(from, to));
}

std::string TextView::BytesIn(std::size_t from, std::size_t to) const {
    return d_->buffer.Copy(from, to);
}

std::size_t TextView::Caret() const {
    return d_->caret;
}

std::size_t TextView::Anchor() const {
    return d_->anchor;
}

std::size_t TextView::SelectionStart() const {
    return d_->SelStart();
}

std::size_t TextView::SelectionEnd() const {
    return d_->SelEnd();
}

bool TextView::HasSelection() const {
    return d_->anchor != d_->caret;
}

std::string TextView::SelectedBytes() const {
    return d_->buffer.Copy(d_->SelStart(), d_->SelEnd());
}

} // namespace textview
