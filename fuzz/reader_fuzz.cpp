// Arbitrary bytes through the reader, against a second reader that follows
// the line rules one byte at a time. SplitLines is checked directly; the file
// path of ReadTextFile (which makes most texts in the file's own buffer) is
// checked through a memory file; the stretches a mapped text is kept as, by
// joining them.
#include "editor/state.h"
#include "editor/textfile.h"
#include "tests/support/fake_window.h"
#include "tests/support/slow_reader.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>

namespace {

std::string ByteAtATime(std::string_view bytes) {
    return support::ReadLinesByteAtATime(bytes);
}

using MemoOnly = support::FakeWindow;

[[noreturn]] void Mismatch(const char* where) {
    std::fprintf(stderr, "%s differs from the byte-at-a-time reader\n", where);
    std::abort();
}

// A file in memory, opened by name through /proc.
int MemoryFile() {
    static int fd = ::memfd_create("reader_fuzz", MFD_CLOEXEC);
    if (fd < 0) {
        std::perror("memfd_create");
        std::abort();
    }
    return fd;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string expected = ByteAtATime(bytes);

    // SplitLines appends, leaving what was there.
    const std::string_view before("kept\0", 5);
    std::string text(before);
    editor::SplitLines(bytes, text);
    if (std::string_view(text).substr(0, before.size()) != before ||
        std::string_view(text).substr(before.size()) != expected)
        Mismatch("SplitLines");

    // Whole lines in front change nothing else, but move the input across
    // the edges of the slices that long texts are copied in.
    const std::size_t frontSize = (32u << 10) - 80 + (size * 37 + (size ? data[0] : 0)) % 160;
    std::string front(frontSize, 'x');
    front[frontSize - 2] = '\r';
    front[frontSize - 1] = '\n';
    std::string longText;
    editor::SplitLines(front + std::string(bytes), longText);
    if (longText != front + expected)
        Mismatch("SplitLines after whole lines");

    const int fd = MemoryFile();
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) {
        std::perror("memory file");
        std::abort();
    }
    editor::EditorState state;
    MemoOnly window;
    window.SetText("previous");
    editor::ReadTextFile(state, window, "/proc/self/fd/" + std::to_string(fd));
    if (window.Text() != expected)
        Mismatch("ReadTextFile");
    const auto stretches = editor::LineStretches(bytes, SIZE_MAX, nullptr);
    std::string joined;
    for (const textmodel::Stretch& s : *stretches)
        joined += s.from == textmodel::Stretch::LineEnd ? std::string_view("\r\n", 2)
                                                        : bytes.substr(s.from, s.size);
    if (joined != expected)
        Mismatch("LineStretches");
    return 0;
}
