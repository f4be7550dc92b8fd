#include "windows/encrypt2.h"

#include "windows/about.h"
#include "windows/formlook.h"

#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

namespace {

// The window is read as a dialog when it opens, its lines as its
// description, as a message box is read; it stays a window of its own to the
// window manager.
QAccessibleInterface* ContactAsDialog(const QString& key, QObject* object) {
    if (key != QLatin1String(TForm2::staticMetaObject.className()))
        return nullptr;
    auto* form = qobject_cast<TForm2*>(object);
    return form ? new QAccessibleWidget(form, QAccessible::Dialog) : nullptr;
}

} // namespace

TForm2::TForm2(QWidget* parent) : QWidget(parent, Qt::Window) {
    static const bool readAsDialog = [] {
        QAccessible::installFactory(ContactAsDialog);
        return true;
    }();
    (void)readAsDialog;
    setWindowTitle(QStringLiteral("Contact"));
    windows::SetFormGeometry(this, 344, 178, 261, 293);
    windows::UseFormLook(this);

    auto label = [this](int left, int top, const QString& text, int pixels, bool bold) {
        auto* l = new QLabel(text, this);
        l->setAccessibleDescription(QStringLiteral("Contact line"));
        l->setFont(windows::FormFont(pixels, bold));
        l->move(left, top);
        l->adjustSize();
        // An address to copy: selected by the mouse, then the keys (Ctrl+C,
        // Ctrl+A, Shift and the arrows) once clicked; Tab still goes to Ok only.
        l->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        // Enter still presses Ok while a clicked line holds the focus.
        l->installEventFilter(this);
        return l;
    };
    Label1 = label(8, 16, QStringLiteral("If you like this program please"), 16, true);
    Label2 = label(8, 40, QStringLiteral("send a contribution to:"), 16, true);
    QLabel** contacts[] = {&Label3, &Label4, &Label5, &Label6, &Label7};
    const int tops[] = {88, 112, 136, 160, 200};
    for (int i = 0; i < 5; ++i)
        *contacts[i] =
            label(48, tops[i], QString::fromUtf8(windows::about::ContactLines[i]), 16, false);

    Button1 = new QPushButton(QStringLiteral("Ok"), this);
    Button1->setGeometry(96, 232, 57, 25);
    Button1->setDefault(true);
    Button1->setAutoDefault(true);
    Button1->setAccessibleName(QStringLiteral("Ok"));
    Button1->setAccessibleDescription(QStringLiteral("Ends the program"));
    // A stand-in font may be wider than the one the window was drawn for: grow
    // the window rather than cut a line.
    int widest = width();
    for (const QLabel* l : {Label1, Label2, Label3, Label4, Label5, Label6, Label7})
        widest = std::max(widest, l->x() + l->width() + 8);
    if (widest > width()) {
        resize(widest, height());
        Button1->move((widest - Button1->width()) / 2, Button1->y());
    }

    setFocusProxy(Button1);
    Button1->setFocus();
    connect(Button1, &QPushButton::clicked, this, &TForm2::Button1Click);

    setAccessibleName(QStringLiteral("Contact"));
    QStringList lines;
    for (const QLabel* l : {Label1, Label2, Label3, Label4, Label5, Label6, Label7})
        lines << l->text();
    setAccessibleDescription(lines.join(QLatin1Char('\n')));
}

void TForm2::Button1Click() {
    close();
}

bool TForm2::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && qobject_cast<QLabel*>(watched)) {
        const auto* key = static_cast<const QKeyEvent*>(event);
        // As Ok itself takes them, whatever the modifiers.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            Button1->click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TForm2::closeEvent(QCloseEvent* event) {
    event->accept();
    emit ProgramEnds();
}
