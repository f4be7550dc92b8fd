#include "editor/coding.h"

#include "editor/ioerror.h"
#include "editor/scratchfile.h"
#include "os/fullio.h"
#include "os/mapping.h"
#include "os/room.h"
#include "textmodel/textbuffer.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <new>
#include <string>
#include <utility>

namespace editor {

namespace {

// Where the coder writes: a block in memory, with room for all of it, or a
// buffer written to a file whenever it is full.
class Output {
public:
    explicit Output(textmodel::Block& block) : data_(block.data.get()), size_(block.size) {}
    Output(int fd, std::size_t slice)
        : buffer_(textmodel::MakeBlock(slice)), data_(buffer_.data.get()), size_(buffer_.size),
          capacity_(slice), fd_(fd) {}
    // Room at At() before the buffer must be written out.
    std::size_t Room() const { return fd_ < 0 ? SIZE_MAX : capacity_ - size_; }
    char* At() { return data_ + size_; }
    void Wrote(std::size_t n) { size_ += n; }
    void Flush() {
        if (fd_ < 0 || size_ == 0)
            return;
        if (const int e = os::WriteFully(fd_, std::string_view(data_, size_)); e != 0)
            throw InOutError::FromErrno(e);
        size_ = 0;
    }

private:
    textmodel::Block buffer_;
    char* data_;
    std::size_t& size_;
    std::size_t capacity_ = 0;
    int fd_ = -1;
};

// Runs `code(bytes, out)`, which writes its output at `out` and says how
// much, over the pieces a slice at a time into `out`; `most(room)` is how
// many bytes in may give no more than `room` out. Reports to `progress`
// every WorkSlice bytes.
template <class Most, class Code>
void CodeInto(const textmodel::Pieces& bytes, Output& out, WorkProgress* progress, Most&& most,
              Code&& code) {
    // A whole slice is reported, and the last part once any slice was.
    bool reporting = false;
    std::size_t done = 0;
    std::size_t sliced = 0; // of the slice under way
    for (const std::string_view piece : bytes) {
        for (std::size_t at = 0; at < piece.size();) {
            const std::size_t fits = most(out.Room());
            if (fits == 0) {
                out.Flush();
                continue;
            }
            const std::string_view part = piece.substr(at, std::min(WorkSlice - sliced, fits));
            out.Wrote(code(part, out.At()));
            at += part.size();
            done += part.size();
            sliced += part.size();
            if (sliced == WorkSlice) {
                reporting = true;
                sliced = 0;
                ReportWork(progress, done, bytes.Size());
            }
        }
    }
    out.Flush();
    if (reporting && sliced > 0)
        ReportWork(progress, done, bytes.Size());
}

// Two digits a byte; a digit left over from the last slice makes one more.
std::size_t EncodableIn(std::size_t room) {
    return room / 2;
}
std::size_t DecodableIn(std::size_t room) {
    return room == SIZE_MAX ? room : room > 0 ? 2 * room - 1 : 0;
}

// The digits after the prefix, an odd last one left out.
textmodel::Pieces BodyOf(const cipher::Decoder& decoder, const textmodel::Pieces& message) {
    const std::size_t prefix = decoder.PrefixDigits();
    const std::size_t digits = message.Size() > prefix ? (message.Size() - prefix) / 2 * 2 : 0;
    return message.Sub(prefix, prefix + digits);
}

// The scratch file's bytes as the text's storage, where they are mapped:
// the file goes with the mapping, its pages are the file cache's.
textmodel::Block FromScratch(ScratchResult scratch) {
    if (scratch.size == 0)
        return {}; // nothing to map
    // Mapped through a read-only descriptor of its own: the mapping holds
    // no file open for writing (which would keep its disk from being made
    // read-only).
    const std::string self = "/proc/self/fd/" + std::to_string(scratch.file.Fd());
    const FileHandle reading(::open(self.c_str(), O_RDONLY | O_CLOEXEC));
    const int fd = reading.IsOpen() ? reading.Fd() : scratch.file.Fd();
    const std::shared_ptr<const os::Mapping> mapping = os::Mapping::Map(fd, scratch.size);
    if (!mapping)
        throw InOutError::FromErrno(errno);
    return textmodel::MappedText(mapping, scratch.size);
}

// A block of `size` bytes and its gap, when the room has it.
bool FitsInMemory(std::size_t size, textmodel::Block& block) {
    if (size > TheCodingLimits().inMemory)
        return false;
    try {
        block = textmodel::MakeBlock(size + textmodel::GapFor(size));
    } catch (const std::bad_alloc&) {
        // What the refused block took goes back before the file is made.
        os::GiveBack();
        return false;
    }
    os::MakePagesNow(block.data.get(), size);
    return true;
}

class Remake : public textmodel::Remake {
public:
    Remake(std::string password, std::string nearName)
        : password_(std::move(password)), nearName_(std::move(nearName)) {}
    textmodel::Block Back(const textmodel::Pieces& message) const override {
        cipher::Decoder decoder(password_);
        CheckPassword(decoder, message);
        return TextOf(decoder, message, {nearName_});
    }
    textmodel::Block Forth(const textmodel::Pieces& text) const override {
        std::uint8_t step = 1;
        return MessageOf(password_, text, step, {nearName_});
    }

private:
    std::string password_;
    std::string nearName_;
};

} // namespace

CodingLimits& TheCodingLimits() {
    static CodingLimits limits;
    return limits;
}

ScratchResult MessageToScratch(std::string_view password, const textmodel::Pieces& text,
                               std::uint8_t& rotationStep, const CodingRoad& road,
                               std::size_t slice) {
    cipher::Encoder encoder(password);
    ScratchResult scratch{MakeScratchFile(road.nearName, encoder.MessageDigits(text.Size())),
                          encoder.MessageDigits(text.Size())};
    Output out(scratch.file.Fd(), std::max(slice, encoder.PrefixDigits()));
    out.Wrote(encoder.PutPrefix(out.At()));
    CodeInto(text, out, road.progress, EncodableIn,
             [&](std::string_view bytes, char* at) { return encoder.Put(bytes, at); });
    rotationStep = encoder.Step();
    return scratch;
}

ScratchResult TextToScratch(cipher::Decoder& decoder, const textmodel::Pieces& message,
                            const CodingRoad& road, std::size_t slice) {
    const textmodel::Pieces body = BodyOf(decoder, message);
    ScratchResult scratch{MakeScratchFile(road.nearName, body.Size() / 2), body.Size() / 2};
    Output out(scratch.file.Fd(), std::max<std::size_t>(slice, 1));
    CodeInto(body, out, road.progress, DecodableIn,
             [&](std::string_view digits, char* at) { return decoder.Take(digits, at); });
    return scratch;
}

textmodel::Block MessageOf(std::string_view password, const textmodel::Pieces& text,
                           std::uint8_t& rotationStep, const CodingRoad& road) {
    cipher::Encoder encoder(password);
    const std::size_t digits = encoder.MessageDigits(text.Size());
    textmodel::Block message;
    if (!FitsInMemory(digits, message)) {
        textmodel::Block block = FromScratch(
            MessageToScratch(password, text, rotationStep, road, TheCodingLimits().scratchSlice));
        block.withoutBreaks = true;
        return block;
    }
    message.size = encoder.PutPrefix(message.data.get());
    Output out(message);
    CodeInto(text, out, road.progress, EncodableIn,
             [&](std::string_view bytes, char* at) { return encoder.Put(bytes, at); });
    rotationStep = encoder.Step();
    message.withoutBreaks = true; // digits alone
    return message;
}

bool CheckPassword(cipher::Decoder& decoder, const textmodel::Pieces& message) {
    char head[2 * (cipher::PasswordCapacity + 1)];
    const std::size_t n = std::min(message.Size(), decoder.PrefixDigits());
    message.CopyTo(0, n, head);
    return decoder.Check(std::string_view(head, n));
}

textmodel::Block TextOf(cipher::Decoder& decoder, const textmodel::Pieces& message,
                        const CodingRoad& road) {
    const textmodel::Pieces body = BodyOf(decoder, message);
    textmodel::Block text;
    if (!FitsInMemory(body.Size() / 2, text))
        return FromScratch(TextToScratch(decoder, message, road, TheCodingLimits().scratchSlice));
    Output out(text);
    CodeInto(body, out, road.progress, DecodableIn,
             [&](std::string_view digits, char* at) { return decoder.Take(digits, at); });
    return text;
}

std::shared_ptr<const textmodel::Remake> EncryptionRemake(std::string password,
                                                          std::string nearName) {
    return std::make_shared<Remake>(std::move(password), std::move(nearName));
}

} // namespace editor
