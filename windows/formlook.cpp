#include "windows/formlook.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <QResource>
#include <QWidget>

#include <cstring>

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
    // Set once for the program, so it is made once and every window shows it.
    // Up to 128 pixels: every window sends each size to the display as it is
    // made, and 256 was three quarters of the bytes; launchers take the
    // installed icons, at every size. The pixels are stored as they are shown
    // (see iconpixels.cpp): no image reader runs.
    if (QApplication::windowIcon().isNull()) {
        QIcon icon;
        for (int size : {16, 32, 48, 64, 128}) {
            const QResource pixels(QStringLiteral(":/icons/%1.rgba").arg(size));
            if (pixels.compressionAlgorithm() != QResource::NoCompression ||
                pixels.size() != qint64(size) * size * 4)
                continue;
            // Copied: the resource's bytes need not lie as an image's rows must.
            QImage image(size, size, QImage::Format_RGBA8888_Premultiplied);
            std::memcpy(image.bits(), pixels.data(), std::size_t(pixels.size()));
            icon.addPixmap(QPixmap::fromImage(std::move(image)));
        }
        QApplication::setWindowIcon(icon);
    }
}

void SetFormGeometry(QWidget* form, int left, int top, int width, int height) {
    form->move(left, top);
    form->resize(width - 2 * FrameBorder, height - 2 * FrameBorder - Caption);
}

} // namespace windows
