// What the text area puts on the clipboard and takes from it (and from drag
// and drop). Other programs get plain text with "\n" line ends; the program
// itself also gets the exact bytes under a private type, so a lone CR or LF
// survives copy and paste within it.
#pragma once

#include <QString>

#include "textmodel/pieces.h"
#include "textmodel/textbuffer.h"
#include <optional>

#include <span>
#include <string>
#include <string_view>

#include <QMimeData>
#include <QPointer>
#include <QStringList>

namespace textview {

class TextView;

inline constexpr const char* BytesMimeType = "application/x-tavrinel-bytes";

// The bytes, copied once; the text for others is made of them only when one
// asks, so that Copy costs a copy whatever happens after. Throws
// std::bad_alloc, before anything is made, when the copy would not fit.
QMimeData* MimeForBytes(std::string_view bytes);
QMimeData* MimeForBytes(const textmodel::Pieces& pieces);

// The most a copy can be for other programs (its UTF-8, ForeignUtf8Size):
// the X clipboard announces a large text's length in 32 bits, so a longer
// one would be announced wrong.
inline constexpr std::size_t ClipboardLimit = 0xFFFF'FFFF;
// The bytes that data carries, the private type first; nothing when it has
// no text. The owner is asked once for its formats and once for the one
// chosen, so an owner that never answers costs one wait at most. Throws
// std::bad_alloc, before the copy is made, when it would not fit.
std::optional<std::string> BytesFromMime(const QMimeData* mime);

// What BytesFromMime would give, kept as it came (the exact bytes, or the
// characters by the one rule for text from outside), to be written straight
// where it goes in the text: a paste of any size makes its bytes once.
class IncomingText final : public textmodel::ByteFiller {
public:
    explicit IncomingText(QByteArray bytes);
    explicit IncomingText(QString text);
    // The bytes it makes at most (a byte 0 ends them sooner).
    std::size_t Size() const { return size_; }
    std::size_t Fill(char* to, std::size_t room) override;
    // The conversion of characters ends at a NUL; the exact bytes are
    // looked through.
    bool StopsAtNul() const override { return !exact_; }

private:
    QByteArray bytes_;
    QString text_;
    bool exact_;
    std::size_t size_;
};
// The same choice of format as BytesFromMime, the same questions to the
// owner; nothing when the data holds no text.
std::optional<IncomingText> IncomingFromMime(const QMimeData* mime);

// The X primary selection: the selected text, made only when another
// program asks for it.
class SelectionMime : public QMimeData {
public:
    SelectionMime(const TextView* view, std::size_t from, std::size_t to);
    QStringList formats() const override;
    bool hasFormat(const QString& format) const override { return formats().contains(format); }

    // The text is about to change: what was selected stays what others get.
    void Keep();

protected:
    // Asked by Qt for another program: no room for the copy means nothing
    // is given, never an exception into the event loop.
    QVariant retrieveData(const QString& format, QMetaType type) const override;

private:
    QPointer<const TextView> view_;
    std::size_t from_;
    std::size_t to_;
    std::optional<std::string> kept_;
};

// The text for others, as Qt asks for it: UTF-8 bytes made straight from
// `bytes` when it asks for bytes, else the characters. Nothing when there is
// no room, never an exception into the event loop.
QVariant ForeignData(std::string_view bytes, QMetaType type);

} // namespace textview
