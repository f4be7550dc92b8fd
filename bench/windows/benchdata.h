// The benchmark's texts and files, and the plain system calls that stand for
// a program without our file layer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class QWidget;

namespace bench {

inline constexpr std::string_view Password = "bench password";
inline constexpr std::size_t TextSize = 10u << 20;

// Prose of whole lines, each at most 80 columns with its CR LF, in
// Windows-1252 with accented letters; the same bytes on every run.
std::string ProseText(std::size_t size);

struct BenchFiles {
    std::string folder;
    std::string text;      // the 10 MB prose
    std::string message;   // its message: about 20 million digits
    std::string message2M; // its first two million digits
    std::string saved;     // Save as writes here
    std::string bareSaved;
};

// Writes the files into a fresh folder under TMPDIR.
BenchFiles MakeBenchFiles(const std::string& textBytes, const std::string& messageBytes,
                          std::string_view message2MBytes);
void RemoveBenchFiles(const BenchFiles& files);

// open, fstat, read, close.
std::string ReadBare(const std::string& name);
// A temporary beside the file: open, write, fsync, close, rename.
void ReplaceBare(const std::string& name, std::string_view bytes);
void WriteWhole(const std::string& name, std::string_view bytes);

// A "VmHWM"-style line of /proc/self/status, in kB.
long StatusKb(const char* key);

// Lets queued events run, then lays out and paints the widget and its
// children now, as a window on the screen would be.
void Present(QWidget& widget);

} // namespace bench
