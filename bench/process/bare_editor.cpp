// The yardstick of process_bench.py: the editor anyone would write in an
// afternoon with Qt's own text area. A QPlainTextEdit, a password field under
// it, File > Open and Save with a plain QFile (CR dropped on the way in, line
// breaks written back as CR LF, Save synced as Tavrinel's is), Text > Encrypt
// and Decrypt through the same cipher library. Menus and keys are laid out
// like Tavrinel's, so that the driver types the same keys at both.
#include "cipher/message.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <string>

#include <unistd.h>

namespace {

class BareEditor : public QMainWindow {
public:
    BareEditor() {
        setWindowTitle(QStringLiteral("Bare editor"));
        auto* client = new QWidget(this);
        auto* layout = new QVBoxLayout(client);
        text_ = new QPlainTextEdit(client);
        password_ = new QLineEdit(client);
        password_->setEchoMode(QLineEdit::Password);
        layout->addWidget(text_);
        layout->addWidget(password_);
        setCentralWidget(client);
        text_->setTabChangesFocus(true);
        setTabOrder(text_, password_);

        QMenu* file = menuBar()->addMenu(QStringLiteral("File"));
        file->addAction(QStringLiteral("&Open"), this, &BareEditor::Open);
        file->addAction(QStringLiteral("&Save"), this, &BareEditor::Save);
        QMenu* textMenu = menuBar()->addMenu(QStringLiteral("Edit"));
        textMenu->addAction(QStringLiteral("Select All"), text_, &QPlainTextEdit::selectAll);
        QMenu* cipherMenu = menuBar()->addMenu(QStringLiteral("Text"));
        cipherMenu->addAction(QStringLiteral("Encrypt"), this, &BareEditor::Encrypt);
        cipherMenu->addAction(QStringLiteral("Decrypt"), this, &BareEditor::Decrypt);
        resize(435, 335);
        text_->setFocus();
    }

private:
    void Open() {
        const QString name = QFileDialog::getOpenFileName(this);
        if (name.isEmpty())
            return;
        QFile file(name);
        if (!file.open(QIODevice::ReadOnly))
            return;
        QByteArray bytes = file.readAll();
        bytes.truncate(std::remove(bytes.begin(), bytes.end(), '\r') - bytes.begin());
        text_->setPlainText(QString::fromLatin1(bytes));
        fileName_ = name;
    }

    void Save() {
        QFile file(fileName_);
        if (fileName_.isEmpty() || !file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return;
        const QByteArray text = text_->toPlainText().toLatin1();
        QByteArray bytes;
        bytes.reserve(text.size() + text.count('\n'));
        for (char c : text) {
            if (c == '\n')
                bytes.append('\r');
            bytes.append(c);
        }
        file.write(bytes);
        file.flush();
        ::fsync(file.handle());
    }

    void Encrypt() {
        const QByteArray text = text_->toPlainText().toLatin1();
        const std::string message = cipher::EncryptMessage(
            password_->text().toStdString(), std::string_view(text.constData(), text.size()));
        text_->setPlainText(QString::fromLatin1(message.data(), qsizetype(message.size())));
        password_->clear();
    }

    void Decrypt() {
        const QByteArray message = text_->toPlainText().toLatin1();
        const auto text = cipher::DecryptMessage(
            std::string_view(message.constData(), message.size()), password_->text().toStdString());
        if (!text) {
            QMessageBox::warning(this, QStringLiteral("Confirm"), QStringLiteral("Bad password!"));
            return;
        }
        text_->setPlainText(QString::fromLatin1(text->data(), qsizetype(text->size())));
    }

    QPlainTextEdit* text_;
    QLineEdit* password_;
    QString fileName_;
};

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    BareEditor window;
    window.show();
    return application.exec();
}
