// Build step: an icon's PNG as the bytes of its pixels (RGBA, premultiplied,
// row after row), so that the program shows its window icon without Qt's
// image readers: their first use looks through every image format plug-in
// installed, and decoding the PNGs was most of the rest of a start's extra.
#include <QImage>
#include <QSaveFile>

#include <cstdio>

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: icon_pixels ICON.png OUT.rgba\n");
        return 2;
    }
    const QImage image = QImage(QString::fromLocal8Bit(argv[1]))
                             .convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull() || image.width() != image.height()) {
        std::fprintf(stderr, "icon_pixels: %s is no square image\n", argv[1]);
        return 1;
    }
    QSaveFile out(QString::fromLocal8Bit(argv[2]));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const char*>(image.constScanLine(y));
        if (out.write(row, qint64(image.width()) * 4) != qint64(image.width()) * 4)
            return 1;
    }
    return out.commit() ? 0 : 1;
}
