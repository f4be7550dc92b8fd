#include "windows/passwordfield.h"

#include "cipher/message.h"
#include "textview/characterkey.h"
#include "textview/codepage.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProxyStyle>
#include <QValidator>

namespace windows {

namespace {

// Refuses what no byte of the code page stands for, and the separator that
// would let a message open under the part of its password before it.
class PasswordValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override {
        for (QChar c : input)
            if (c.unicode() == 0 || c == QLatin1Char(cipher::Separator) ||
                !textview::InCodePage(c.unicode()))
                return Invalid;
        return Acceptable;
    }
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

// What a password field types is nobody's business: its text changes are
// not told to screen readers (the field's text reads as empty already),
// everything else goes on to them as it came.
QAccessible::UpdateHandler passedOn = nullptr;

void KeepPasswordsToThemselves(QAccessibleEvent* event) {
    const QAccessible::Event type = event->type();
    if (type == QAccessible::TextInserted || type == QAccessible::TextRemoved ||
        type == QAccessible::TextUpdated) {
        const auto* field = qobject_cast<const QLineEdit*>(event->object());
        if (field && field->echoMode() != QLineEdit::Normal)
            return;
    }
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
    field->setValidator(new PasswordValidator(field));
    field->installEventFilter(new MenuChordFilter(field));
}

} // namespace windows
