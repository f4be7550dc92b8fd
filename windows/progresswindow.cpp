#include "windows/progresswindow.h"

#include "windows/formlook.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace windows {

namespace {

// Events are handled this often while the window is up: it paints at once,
// and the work loses next to nothing.
constexpr int PaintEveryMs = 40;
constexpr int BarSteps = 1000;

} // namespace

QString WorkTitle(editor::WorkKind kind) {
    switch (kind) {
    case editor::WorkKind::Open:
        return QStringLiteral("Opening the file...");
    case editor::WorkKind::Save:
        return QStringLiteral("Saving the file...");
    case editor::WorkKind::Encrypt:
        return QStringLiteral("Encrypting the text...");
    case editor::WorkKind::Decrypt:
        return QStringLiteral("Decrypting the text...");
    // Paste leaves the switch for the return below, which also serves a value not listed here.
    case editor::WorkKind::Paste:
        break;
    }
    return QStringLiteral("Waiting for the clipboard...");
}

ProgressWindow::ProgressWindow(QWidget* owner, const QString& what) : QDialog(owner) {
    setObjectName(QStringLiteral("ProgressWindow"));
    // Named for its work, not as the error boxes are.
    setWindowTitle(what);
    setWindowModality(Qt::ApplicationModal);
    setFont(FormFont());
    label_ = new QLabel(what, this);
    bar_ = new QProgressBar(this);
    bar_->setRange(0, BarSteps);
    bar_->setTextVisible(false);
    bar_->setMinimumWidth(240);
    bar_->setAccessibleName(QStringLiteral("Progress"));
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setAccessibleDescription(
        QStringLiteral("Stops the work, leaving everything as it was"));
    // Enter, as it may still be pressed from the typing before, must not
    // stop the work: only Cancel itself and Esc do.
    cancel_->setAutoDefault(false);
    cancel_->setDefault(false);
    connect(cancel_, &QPushButton::clicked, this, [this] { cancelled_ = true; });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label_);
    layout->addWidget(bar_);
    layout->addLayout(buttons);
    // Taken last, since the size hint comes from the finished layout.
    setFixedSize(sizeHint());
}

void ProgressWindow::Show(double done) {
    // Clamped first, so 0.25 gives step 250 and 1.2 stays at 1000.
    bar_->setValue(static_cast<int>(std::clamp(done, 0.0, 1.0) * BarSteps));
    if (!isVisible())
        show();
}

LongWork::~LongWork() {
    delete window_;
}

void LongWork::Begin(const QString& what) {
    // A nested call keeps the outer work's title and clock.
    if (depth_++ > 0)
        return;
    what_ = what;
    started_.start();
}

bool LongWork::Progress(double done) {
    if (depth_ == 0)
        return true;
    if (!window_) {
        if (started_.elapsed() < showAfterMs)
            return true;
        window_ = new ProgressWindow(owner_, what_);
        window_->Show(done);
        painted_.invalidate();
    }
    // The clock is invalid just after the window is made, so that call goes on to handle events at
    // once. Later, with calls 10 ms apart, every fourth one paints; the others only repeat the
    // answer.
    if (painted_.isValid() && painted_.elapsed() < PaintEveryMs)
        return !window_->Cancelled();
    window_->Show(done);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    painted_.start();
    // Handling events may destroy the window, for instance along with its owner; the QPointer is
    // then null and counts as cancelled.
    return window_ && !window_->Cancelled();
}

void LongWork::End() {
    if (depth_ == 0 || --depth_ > 0)
        return;
    if (!window_)
        return;
    // The window held the keyboard if the program did: once it goes, the
    // keyboard goes back to the window it works for. Left to itself, X gives
    // it to the progress window's parent, the screen's root, so keys go to
    // whatever window the pointer is over, another program's as well.
    const bool held = QApplication::activeWindow() != nullptr;
    delete window_;
    if (held && owner_) {
        QWidget* main = owner_->window();
        main->activateWindow();
        if (QWidget* focus = main->focusWidget())
            focus->setFocus(Qt::ActiveWindowFocusReason);
    }
}

} // namespace windows
