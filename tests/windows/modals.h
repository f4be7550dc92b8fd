// Answers the modal boxes and file dialogs a command opens, in order, from
// inside their own event loops. Anything unexpected is closed and reported, so
// a test fails instead of hanging.
#pragma once

#include <QElapsedTimer>
#include <QFileDialog>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <functional>

namespace windows_test {

// What a modal looked like when it was answered.
struct SeenModal {
    QString className;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    QMessageBox::StandardButton escapeButton = QMessageBox::NoButton;
    QFileDialog::AcceptMode acceptMode = QFileDialog::AcceptOpen;
    QStringList selectedFiles; // what the dialog proposed
};

class Modals : public QObject {
public:
    Modals();

    // The next modal is a message box: click one of its buttons.
    Modals& Click(QMessageBox::StandardButton button);
    // The next modal is a message box: press a key on it.
    Modals& Press(Qt::Key key);
    // The next modal is a file dialog: choose `path`, or cancel it.
    Modals& Choose(const QString& path);
    Modals& Cancel();
    // The next modal is a file dialog: hand it to `look`, then cancel it.
    Modals& Inspect(const std::function<void(QFileDialog*)>& look);
    // The next modal is a file dialog: hand it to `answer`, which accepts or
    // rejects it as the user would.
    Modals& Answer(const std::function<void(QFileDialog*)>& answer);

    // Modals of this class (a window the test answers itself) are left alone.
    Modals& Allow(const char* className);
    // Waits a few seconds at most for the modals still expected. True when
    // every one came and was answered and nothing else showed up.
    bool Finished();
    QString Problems() const { return problems_.join(QStringLiteral("; ")); }
    const QList<SeenModal>& Seen() const { return seen_; }

private:
    struct Step {
        QString what;
        bool fileDialog;
        std::function<void(QWidget*)> act;
    };
    void Poll();
    void Dismiss(QWidget* modal);

    std::deque<Step> steps_;
    QStringList allowed_;
    QStringList problems_;
    QList<SeenModal> seen_;
    QTimer timer_;
    QElapsedTimer clock_;
    QPointer<QWidget> answered_;
    qint64 answeredAt_ = 0;
};

} // namespace windows_test
