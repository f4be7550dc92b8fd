#include "windows/passwordfield.h"

#include "cipher/message.h"
#include "textview/characterkey.h"
#include "textview/codepage.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QProxyStyle>
#include <QToolTip>
#include <QValidator>

#include <algorithm>

namespace windows {

namespace {

// Refuses what no byte of the code page stands for, and the separator that
// would let a message open under the part of its password before it.
class PasswordValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override {
        for (qsizetype i = 0; i < input.size(); ++i) {
            const QChar c = input[i];
            if (c.unicode() == 0 || c == QLatin1Char(cipher::Separator) ||
                !textview::InCodePage(c.unicode())) {
                refused =
                    c.isHighSurrogate() && i + 1 < input.size() ? input.mid(i, 2) : QString(c);
                return Invalid;
            }
        }
        return Acceptable;
    }
    // The first character of the last text refused.
    mutable QString refused;
};

// A paste the field refuses says why, in a tooltip below the field; typing
// stays as quiet as it was. The gestures that paste are handed to the field
// here, so what they bring is known to be a paste.
class PasteRefusalNote : public QObject {
public:
    PasteRefusalNote(QLineEdit* field, PasswordValidator* validator)
        : QObject(field), field_(field), validator_(validator) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != field_)
            return false;
        const QEvent::Type type = event->type();
        if (type == QEvent::KeyRelease && pendingKey_ != 0 &&
            static_cast<QKeyEvent*>(event)->key() == pendingKey_) {
            // Shown once the key is up: a tooltip goes away at a key's release.
            pendingKey_ = 0;
            field_->event(event);
            Show();
            return true;
        }
        const bool keyPaste =
            type == QEvent::KeyPress && static_cast<QKeyEvent*>(event) == QKeySequence::Paste;
        const bool middleClick = type == QEvent::MouseButtonRelease &&
                                 static_cast<QMouseEvent*>(event)->button() == Qt::MiddleButton;
        if (!keyPaste && !middleClick && type != QEvent::ContextMenu && type != QEvent::Drop)
            return false;
        validator_->refused.clear();
        field_->event(event);
        if (validator_->refused.isEmpty()) {
            if (type == QEvent::ContextMenu)
                WatchMenu();
            return true;
        }
        if (keyPaste)
            pendingKey_ = static_cast<QKeyEvent*>(event)->key();
        else
            Show();
        return true;
    }

private:
    // The field's own menu stays up once the event is handled: its Paste is
    // watched, after the field's own answer to it.
    void WatchMenu() {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        const QString pasteKey =
            QKeySequence(QKeySequence::Paste).toString(QKeySequence::NativeText);
        for (QAction* item : menu->actions()) {
            if (item->objectName() != QStringLiteral("edit-paste") &&
                !(!pasteKey.isEmpty() && item->text().endsWith(u'\t' + pasteKey)))
                continue;
            connect(item, &QAction::triggered, this, [this] {
                if (!validator_->refused.isEmpty())
                    Show();
            });
            return;
        }
    }

    void Show() {
        const QString& refused = validator_->refused;
        const QString note =
            refused == QLatin1String(&cipher::Separator, 1)
                ? QStringLiteral("A password cannot hold \"%1\".").arg(refused)
            : refused == QChar(0)
                ? QStringLiteral("A password cannot hold a null character.")
                : QStringLiteral("A password cannot hold \"%1\": only characters of "
                                 "Windows-1252 can be in it.")
                      .arg(refused);
        QToolTip::showText(field_->mapToGlobal(QPoint(0, field_->height())), note, field_);
    }

    QLineEdit* field_;
    PasswordValidator* validator_;
    int pendingKey_ = 0;
};

// Keeps menu chords out of the field, so that Alt+letter never makes a
// password the user did not type.
class MenuChordFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress &&
            textview::MenuChordWouldType(*static_cast<QKeyEvent*>(event))) {
            event->ignore();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

class StarPasswordStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_LineEdit_PasswordCharacter)
            return u'*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// What a password field types is nobody's business, but that a key was typed
// is the user's: its text changes go to screen readers with a "*" for each
// character, as the field shows them (and as a GTK password entry tells a
// bullet), so typing echoes one neutral symbol a key and never a letter.
// Everything else goes on to them as it came.
QAccessible::UpdateHandler passedOn = nullptr;

void PassOn(QAccessibleEvent* event);

QString Stars(const QString& text) {
    // No more than any announcement of the text area carries.
    constexpr qsizetype Most = 4096;
    return QString(std::min(text.size(), Most), QLatin1Char('*'));
}

void KeepPasswordsToThemselves(QAccessibleEvent* event) {
    const QAccessible::Event type = event->type();
    if (type == QAccessible::TextInserted || type == QAccessible::TextRemoved ||
        type == QAccessible::TextUpdated) {
        auto* field = qobject_cast<QLineEdit*>(event->object());
        if (field && field->echoMode() != QLineEdit::Normal) {
            if (type == QAccessible::TextInserted) {
                const auto* e = static_cast<QAccessibleTextInsertEvent*>(event);
                QAccessibleTextInsertEvent told(field, e->changePosition(),
                                                Stars(e->textInserted()));
                return PassOn(&told);
            }
            if (type == QAccessible::TextRemoved) {
                const auto* e = static_cast<QAccessibleTextRemoveEvent*>(event);
                QAccessibleTextRemoveEvent told(field, e->changePosition(),
                                                Stars(e->textRemoved()));
                return PassOn(&told);
            }
            const auto* e = static_cast<QAccessibleTextUpdateEvent*>(event);
            QAccessibleTextUpdateEvent told(field, e->changePosition(), Stars(e->textRemoved()),
                                            Stars(e->textInserted()));
            return PassOn(&told);
        }
    }
    PassOn(event);
}

void PassOn(QAccessibleEvent* event) {
    if (passedOn) {
        passedOn(event);
        return;
    }
    // No other handler: the platform's bridge, which Qt reaches when none
    // is installed.
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(KeepPasswordsToThemselves);
}

} // namespace

void MakePasswordField(QLineEdit* field) {
    static const bool installed = [] {
        passedOn = QAccessible::installUpdateHandler(KeepPasswordsToThemselves);
        return true;
    }();
    (void)installed;
    field->setEchoMode(QLineEdit::Password);
    auto* starStyle = new StarPasswordStyle();
    starStyle->setParent(field);
    field->setStyle(starStyle);
    auto* validator = new PasswordValidator(field);
    field->setValidator(validator);
    field->installEventFilter(new MenuChordFilter(field));
    field->installEventFilter(new PasteRefusalNote(field, validator));
}

} // namespace windows
