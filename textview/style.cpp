#include "textview/style.h"

#include "textview/codepage.h"

#include <QColor>
#include <QFontMetricsF>
#include <QPainter>
#include <QString>

#include <algorithm>
#include <cmath>

namespace textview {

namespace {
constexpr unsigned char SoftHyphen = 0xAD;
} // namespace

Style::Style() = default;

Style::Style(const QFont& font) : font_(font), raw_(QRawFont::fromFont(font)) {
    const QFontMetricsF metrics(font);
    lineHeight_ = std::max(1, static_cast<int>(std::ceil(metrics.lineSpacing())));
    ascent_ = metrics.ascent();
    markWidth_ = std::max<qreal>(5, metrics.horizontalAdvance(QChar(u'0')));
    for (int b = 0; b < 256; ++b) {
        const auto index = static_cast<std::size_t>(b);
        const char16_t c = ByteToUnicode(static_cast<std::uint8_t>(b));
        Look look = Look::Control;
        if (b == '\r') {
            look = Look::LoneCr;
        } else if (b == '\n') {
            look = Look::LoneLf;
        } else if (b == '\t') {
            look = Look::Blank;
        } else if (c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0)) {
            const QList<quint32> found =
                raw_.isValid() ? raw_.glyphIndexesForString(QString(QChar{c})) : QList<quint32>();
            if (found.size() == 1 && found[0] != 0) {
                look = c == u' ' ? Look::Blank : Look::Glyph;
                glyphs_[index] = found[0];
            } else {
                look = Look::Fallback;
            }
        }
        looks_[index] = look;
    }
}

ByteAdvances Style::Advances() const {
    ByteAdvances advances;
    advances.tabStop = TabStop;
    for (int b = 0; b < 256; ++b) {
        const auto index = static_cast<std::size_t>(b);
        const Look look = looks_[index];
        // A tab's advance is its way to the next stop; a mark is as wide as
        // a digit.
        const qreal width = b == '\t' ? 0 : markWidth_;
        const bool drawn = look == Look::Glyph || look == Look::Fallback || b == ' ';
        advances.width[index] = drawn ? ByteAdvances::Unmeasured
                                      : static_cast<std::int32_t>(std::lround(width * Fixed));
    }
    advances.measure = [font = font_, raw = raw_, glyphs = glyphs_,
                        looks = looks_](unsigned char b) -> std::pair<std::int32_t, std::int32_t> {
        const QFontMetricsF metrics(font);
        const QChar c(ByteToUnicode(b));
        const qreal width =
            looks[b] == Look::Fallback
                ? metrics.horizontalAdvance(QString(c))
                : raw.advancesForGlyphIndexes(QList<quint32>{glyphs[b]}).value(0).x();
        const qreal overhang =
            looks[b] == Look::Blank ? 0 : std::max<qreal>(0, -metrics.rightBearing(c));
        return {static_cast<std::int32_t>(std::lround(width * Fixed)),
                static_cast<std::int32_t>(std::lround(overhang * Fixed))};
    };
    // Kerning as Qt's text layout applies it, for the pairs of characters
    // the font draws; asked for only when a pair is first met.
    advances.kerning = [kerned = font_, looks = looks_](unsigned char first,
                                                        unsigned char second) -> std::int32_t {
        // A soft hyphen is no letter to Qt's layout, which takes its width
        // off the letter before; it is drawn here as a glyph of its own.
        const auto drawn = [&](unsigned char b) {
            return (looks[b] == Look::Glyph || looks[b] == Look::Fallback || b == ' ') &&
                   b != SoftHyphen;
        };
        if (!kerned.kerning() || !drawn(first) || !drawn(second))
            return 0;
        const QFontMetricsF metrics(kerned);
        const QChar a(ByteToUnicode(first));
        const QChar b(ByteToUnicode(second));
        const qreal pair = metrics.horizontalAdvance(QString(a) + b);
        const qreal k = pair - metrics.horizontalAdvance(a) - metrics.horizontalAdvance(b);
        return static_cast<std::int32_t>(std::lround(k * Fixed));
    };
    return advances;
}

void Style::PaintMark(QPainter& painter, Look look, qreal x, int y, qreal width,
                      const QColor& color) const {
    QColor faint = color;
    faint.setAlphaF(0.6f);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(faint, 1.0));
    const qreal left = x + 1.5;
    const qreal right = x + width - 1.5;
    const qreal middle = x + width / 2;
    const qreal high = y + lineHeight_ * 0.25;
    const qreal low = y + lineHeight_ * 0.75;
    const qreal head = std::max<qreal>(2, width / 3);
    if (look == Look::LoneLf) {
        // An arrow down: the line moves on, the row does not.
        painter.drawLine(QPointF(middle, high), QPointF(middle, low));
        painter.drawLine(QPointF(middle - head, low - head), QPointF(middle, low));
        painter.drawLine(QPointF(middle + head, low - head), QPointF(middle, low));
    } else if (look == Look::LoneCr) {
        // An arrow back to the left edge.
        painter.drawLine(QPointF(right, high), QPointF(right, low));
        painter.drawLine(QPointF(right, low), QPointF(left, low));
        painter.drawLine(QPointF(left + head, low - head), QPointF(left, low));
        painter.drawLine(QPointF(left + head, low + head), QPointF(left, low));
    } else {
        painter.drawRect(QRectF(left, high, std::max<qreal>(1, right - left), low - high));
    }
    painter.restore();
}

char16_t Style::Shown(std::uint8_t byte) {
    return byte == '\n' ? u'\u240A' : byte == '\r' ? u'\u240D' : ByteToUnicode(byte);
}

void Style::MarkLoneLineEnds(QString& text, bool crBefore, bool lfAfter) {
    const qsizetype size = text.size();
    // Most texts have breaks and no lone end: nothing is written for them.
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c == u'\r') {
            const bool lf = i + 1 < size ? text.at(i + 1) == u'\n' : lfAfter;
            if (!lf)
                text[i] = QChar(Shown('\r'));
        } else if (c == u'\n') {
            // A CR before stays a CR only when it makes a break with this LF.
            const bool cr = i > 0 ? text.at(i - 1) == u'\r' : crBefore;
            if (!cr)
                text[i] = QChar(Shown('\n'));
        }
    }
}

QString Style::Readable(std::string_view bytes, bool crBefore, bool lfAfter) {
    QString text = BytesToUnicode(bytes);
    MarkLoneLineEnds(text, crBefore, lfAfter);
    return text;
}

} // namespace textview
