// Long work's progress: a small window of the program's own with a bar and
// Cancel (Esc), shown only once the work has gone on for a while, so that
// quick work shows nothing new.
#pragma once

#include "editor/windowops.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QString>

class QLabel;
class QProgressBar;
class QPushButton;

namespace windows {

// What the window says of each kind of work.
QString WorkTitle(editor::WorkKind kind);

class ProgressWindow : public QDialog {
    Q_OBJECT
public:
    ProgressWindow(QWidget* owner, const QString& what);
    void Show(double done);
    bool Cancelled() const { return cancelled_; }
    QPushButton* CancelButton() const { return cancel_; }

protected:
    // Esc and the title bar's close button cancel as the button does.
    void reject() override { cancelled_ = true; }

private:
    QLabel* label_;
    QProgressBar* bar_;
    QPushButton* cancel_;
    bool cancelled_ = false;
};

// The work of one command at a time, begun and ended around it (nested
// calls count once). Between two slices the window, once up, keeps painting:
// its events are handled there, and being modal it lets no other window take
// input meanwhile, so nothing can change the text under the work.
class LongWork {
public:
    explicit LongWork(QWidget* owner) : owner_(owner) {}
    ~LongWork();
    LongWork(const LongWork&) = delete;
    LongWork& operator=(const LongWork&) = delete;

    void Begin(const QString& what);
    // False once the user cancelled.
    bool Progress(double done);
    void End();

    // How long work runs before its window shows; the tests shorten it.
    static inline int showAfterMs = 300;

private:
    QWidget* owner_;
    int depth_ = 0;
    QString what_;
    QElapsedTimer started_;
    QElapsedTimer painted_;
    QPointer<ProgressWindow> window_;
};

} // namespace windows
