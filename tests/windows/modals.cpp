/*
 * Answers modal windows while the command that opened them is still blocked in their event loop. A
 * test queues steps before it triggers the command; a timer keeps firing inside the nested loop,
 * and Poll gives the front step to the modal on top. Mismatches, surprises and modals that will
 * not close are collected as problems and closed, so the command can return. Finished then waits
 * for leftover steps and gives the verdict.
 */
#include "modals.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeySequence>
#include <QLineEdit>
#include <QMetaEnum>
#include <QPushButton>
#include <QTest>

namespace windows_test {

namespace {

// Covers the whole queue in one call of Finished, not each step.
constexpr int WaitForModalMs = 5000;
// A modal still up this long after its answer did not take the answer.
constexpr int WaitForCloseMs = 3000;

QString Describe(QWidget* modal) {
    QString d =
        QStringLiteral("%1 \"%2\"")
            .arg(QString::fromLatin1(modal->metaObject()->className()), modal->windowTitle());
    if (auto* box = qobject_cast<QMessageBox*>(modal))
        d += QStringLiteral(" saying \"%1\"").arg(box->text());
    return d;
}

// Fields that do not apply to the kind of modal keep their defaults: a file dialog has NoButton, a
// message box no selected files.
SeenModal Look(QWidget* modal) {
    SeenModal seen;
    seen.className = QString::fromLatin1(modal->metaObject()->className());
    seen.title = modal->windowTitle();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        seen.text = box->text();
        seen.icon = box->icon();
        seen.buttons = box->standardButtons();
        if (box->defaultButton())
            seen.defaultButton = box->standardButton(box->defaultButton());
        if (box->escapeButton())
            seen.escapeButton = box->standardButton(box->escapeButton());
    } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
        seen.acceptMode = dialog->acceptMode();
        seen.selectedFiles = dialog->selectedFiles();
    }
    return seen;
}

} // namespace

Modals::Modals() {
    // Poll reads the clock, so it starts before the timer.
    clock_.start();
    timer_.setInterval(10);
    connect(&timer_, &QTimer::timeout, this, &Modals::Poll);
    timer_.start();
}

Modals& Modals::Allow(const char* className) {
    // Compared with the exact class name, namespace included, as in "windows::ProgressWindow"; a
    // subclass does not match.
    allowed_ << QString::fromLatin1(className);
    return *this;
}

Modals& Modals::Click(QMessageBox::StandardButton button) {
    const QString name =
        QString::fromLatin1(QMetaEnum::fromType<QMessageBox::StandardButtons>().valueToKey(button));
    steps_.push_back(
        {QStringLiteral("a message box to click %1 on").arg(name), false,
         [this, button, name](QWidget* modal) {
             // Poll runs a step only on the kind of modal it was queued for, so this cast cannot
             // give null.
             auto* box = qobject_cast<QMessageBox*>(modal);
             QAbstractButton* b = box->button(button);
             // Without the button the box is closed another way; left open, it would keep the
             // command blocked.
             if (!b) {
                 problems_ << QStringLiteral("%1 has no button %2").arg(Describe(modal), name);
                 Dismiss(modal);
                 return;
             }
             b->click();
         }});
    return *this;
}

Modals& Modals::Press(Qt::Key key) {
    // The key may leave the box open; Poll then reports it once WaitForCloseMs has passed.
    steps_.push_back({QStringLiteral("a message box to press %1 on")
                          .arg(QKeySequence(key).toString(QKeySequence::PortableText)),
                      false, [key](QWidget* modal) { QTest::keyClick(modal, key); }});
    return *this;
}

Modals& Modals::Choose(const QString& path) {
    steps_.push_back(
        {QStringLiteral("a file dialog to choose %1 in").arg(path), true,
         [this, path](QWidget* modal) {
             auto* dialog = qobject_cast<QFileDialog*>(modal);
             const QStringList wanted{path};
             dialog->selectFile(path);
             // selectFile leaves the name field alone once it has
             // the focus; then the path is typed there instead.
             if (dialog->selectedFiles() != wanted)
                 if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                     name->setText(path);
             // Checked again after both attempts, so a path the dialog refuses is reported and
             // never accepted as some other file.
             if (dialog->selectedFiles() != wanted) {
                 problems_ << QStringLiteral("%1 would not take %2 but %3")
                                  .arg(Describe(modal), path, dialog->selectedFiles().join(u','));
                 dialog->reject();
                 return;
             }
             // What the dialog's own Save or Open button does.
             static_cast<QDialog*>(dialog)->accept();
         }});
    return *this;
}

Modals& Modals::Inspect(const std::function<void(QFileDialog*)>& look) {
    steps_.push_back(
        {QStringLiteral("a file dialog to look at and cancel"), true, [look](QWidget* modal) {
             auto* dialog = qobject_cast<QFileDialog*>(modal);
             // The callback must leave the dialog open, since it is rejected right after.
             look(dialog);
             dialog->reject();
         }});
    return *this;
}

Modals& Modals::Answer(const std::function<void(QFileDialog*)>& answer) {
    // Nothing closes the dialog after the callback; one that neither accepts nor rejects it ends
    // up reported as still open.
    steps_.push_back({QStringLiteral("a file dialog to answer"), true,
                      [answer](QWidget* modal) { answer(qobject_cast<QFileDialog*>(modal)); }});
    return *this;
}

Modals& Modals::Cancel() {
    steps_.push_back({QStringLiteral("a file dialog to cancel"), true,
                      [](QWidget* modal) { qobject_cast<QFileDialog*>(modal)->reject(); }});
    return *this;
}

bool Modals::Finished() {
    QElapsedTimer waited;
    waited.start();
    // qWait runs the event loop, which lets the timer poll meanwhile. With no steps left the loop
    // is skipped and the call returns at once.
    while (!steps_.empty() && waited.elapsed() < WaitForModalMs)
        QTest::qWait(10);
    for (const Step& step : steps_)
        problems_ << QStringLiteral("no modal came: expected %1").arg(step.what);
    // Unmet steps do not carry over to the next call, but the problems do: after one failure
    // Finished keeps returning false.
    steps_.clear();
    return problems_.isEmpty();
}

void Modals::Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal)
        return;
    // Tested first, so an allowed window uses up no step, is not recorded and has no time limit.
    if (allowed_.contains(QString::fromLatin1(modal->metaObject()->className())))
        return;
    // Still the modal handled earlier. The QPointer turns null when that widget is destroyed, so a
    // new modal at the same address is not mistaken for it.
    if (modal == answered_) {
        if (clock_.elapsed() - answeredAt_ > WaitForCloseMs) {
            problems_ << QStringLiteral("%1 stayed open after its answer").arg(Describe(modal));
            Dismiss(modal);
        }
        return;
    }
    // Noted before anything is done to the modal, so that later polls that still see it do not
    // spend another step on it.
    answered_ = modal;
    answeredAt_ = clock_.elapsed();
    if (steps_.empty()) {
        problems_ << QStringLiteral("unexpected %1").arg(Describe(modal));
        Dismiss(modal);
        return;
    }
    Step step = std::move(steps_.front());
    steps_.pop_front();
    const bool isFileDialog = qobject_cast<QFileDialog*>(modal) != nullptr;
    const bool isBox = qobject_cast<QMessageBox*>(modal) != nullptr;
    // The wrong kind of modal uses up the step as well; the next modal is matched with the next
    // step.
    if ((step.fileDialog && !isFileDialog) || (!step.fileDialog && !isBox)) {
        problems_ << QStringLiteral("expected %1, got %2").arg(step.what, Describe(modal));
        Dismiss(modal);
        return;
    }
    // Recorded before the answer, because acting can change the selection or close the modal.
    // Surprises and mismatches leave no entry here.
    seen_ << Look(modal);
    step.act(modal);
}

void Modals::Dismiss(QWidget* modal) {
    // A message box without an escape button falls through to reject, being a QDialog too. Other
    // widgets can just be closed.
    if (auto* box = qobject_cast<QMessageBox*>(modal); box && box->escapeButton())
        box->escapeButton()->click();
    else if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->reject();
    else
        modal->close();
}

} // namespace windows_test
