// How the view shows its bytes, in one place that its parts read: each byte's
// glyph or mark, the tab stop, the font and its metrics. The view holds one
// and makes it again when its font changes; nothing here knows the text.
#pragma once

#include "textview/rowlayout.h"

#include <QFont>
#include <QRawFont>

#include <array>
#include <cstdint>

class QColor;
class QPainter;
class QString;

namespace textview {

inline constexpr int Fixed = 64; // advances are in 1/64 pixel

// How a byte is drawn: a glyph of the font, text Qt draws from another font,
// nothing, or one of the view's own marks.
enum class Look : std::uint8_t { Glyph, Fallback, Blank, LoneCr, LoneLf, Control };

class Style {
public:
    Style();
    explicit Style(const QFont& font);

    // Tabs stand every 80 pixels, whatever the font and its zoom.
    static constexpr std::int32_t TabStop = 80 * Fixed;

    const QFont& Font() const { return font_; }
    const QRawFont& Raw() const { return raw_; }
    int LineHeight() const { return lineHeight_; }
    qreal Ascent() const { return ascent_; }

    Look LookOf(unsigned char byte) const { return looks_[byte]; }
    // The font's glyph of a byte whose look is Glyph.
    quint32 GlyphOf(unsigned char byte) const { return glyphs_[byte]; }

    // The advances the rows are laid out by: the marks' widths now, a drawn
    // character's width and the font's kerning asked when first met.
    ByteAdvances Advances() const;

    // The mark of a lone CR or LF or of a control byte, `width` wide at `x`
    // in the row whose top is `y`.
    void PaintMark(QPainter& painter, Look look, qreal x, int y, qreal width,
                   const QColor& color) const;

    // The character a byte stands for where a line is broken into rows and
    // where a screen reader reads: a lone CR or LF is the symbol of its
    // control, as the mark drawn for it is.
    static char16_t Shown(std::uint8_t byte);
    // A stretch as a screen reader reads it: one character a byte, a line
    // break CR LF, and a lone CR or LF its shown character. `crBefore` and
    // `lfAfter` say whether the bytes just outside the stretch are a CR and
    // an LF, which make a break with its ends.
    static QString Readable(std::string_view bytes, bool crBefore, bool lfAfter);
    // The same over characters made one a byte already, in place.
    static void MarkLoneLineEnds(QString& text, bool crBefore, bool lfAfter);

private:
    QFont font_;
    QRawFont raw_;
    int lineHeight_ = 14;
    qreal ascent_ = 11;
    qreal markWidth_ = 5; // of a mark, at least 5 pixels
    std::array<quint32, 256> glyphs_{};
    std::array<Look, 256> looks_{};
};

} // namespace textview
