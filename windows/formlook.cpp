#include "windows/formlook.h"

#include <QApplication>
#include <QIcon>
#include <QPalette>
#include <QWidget>

namespace windows {

namespace {
// What a frame takes of a window's outer size on the desktop the sizes were
// drawn for: the border on each side and the caption.
constexpr int FrameBorder = 4;
constexpr int Caption = 19;
} // namespace

QFont FormFont(int pixels, bool bold) {
    QFont font;
    // Stand-ins in order of how close their widths come to the original.
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                      QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                      QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

void UseFormLook(QWidget* form) {
    form->setFont(FormFont());
    QPalette palette = form->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Button));
    form->setPalette(palette);
    form->setAutoFillBackground(true);
    // Set once for the program, so it is decoded once and every window shows it.
    // Up to 128 pixels: every window sends each size to the display as it is
    // made, and 256 was three quarters of the bytes and of a start's decoding;
    // launchers take the installed icons, at every size.
    if (QApplication::windowIcon().isNull()) {
        QIcon icon;
        for (int size : {16, 32, 48, 64, 128})
            icon.addFile(QStringLiteral(":/icons/%1/tavrinel.png").arg(size));
        QApplication::setWindowIcon(icon);
    }
}

void SetFormGeometry(QWidget* form, int left, int top, int width, int height) {
    form->move(left, top);
    form->resize(width - 2 * FrameBorder, height - 2 * FrameBorder - Caption);
}

} // namespace windows
