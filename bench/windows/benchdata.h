// The benchmark's texts and files, and what stands for a program without our
// layers: the plain system calls, and the conversions a program on the bare
// widget makes between bytes and its characters.
#pragma once

#include <QString>

#include <cstddef>
#include <string>
#include <string_view>

class QWidget;

namespace bench {

inline constexpr std::string_view Password = "bench password";

// Prose of whole lines, each at most 80 columns with its CR LF, in
// Windows-1252 with accented letters; the same bytes on every run.
std::string ProseText(std::size_t size);

struct BenchFiles {
    std::string folder;
    std::string text;      // the prose
    std::string message;   // its message: two digits a byte
    std::string message2M; // its first two million digits (a tenth in a quick run)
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

// Every byte through the Windows-1252 table (the five bytes it leaves out as
// the control characters of the same number); the widget splits the lines.
QString BareText(std::string_view bytes);
// The widget's plain text back: "\n" as CR LF, a character outside the code
// page as "?".
std::string BareBytes(const QString& text);

// A "VmHWM"-style line of /proc/self/status, in kB.
long StatusKb(const char* key);

// Lets queued events run, then lays out and paints the widget and its
// children now, as a window on the screen would be.
void Present(QWidget& widget);

} // namespace bench
