// The program's command line: one optional file name, --help and --version,
// and Qt's own options, which go on to Qt. Read before anything of Qt is
// made, so that --help, --version and a mistake need no display.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace windows {

struct CommandLine {
    enum class Action { Run, Help, Version, Refuse };
    Action action = Action::Run;
    // The file to open, its bytes as the command line gave them (a relative
    // name made absolute).
    std::optional<std::string> fileName;
    // The program's name and Qt's own options with their values, for the
    // application object; they stay valid as long as the given argv does.
    std::vector<char*> qtArguments;
    // Why the command line was refused, for the one line on standard error.
    std::string problem;
};

CommandLine ReadCommandLine(int argc, char** argv);

// What --help and --version print.
std::string HelpText();
std::string VersionText();

// Prints what the command line asks for instead of a run (the help, the
// version, or the one line that refuses it) and returns the exit status:
// 0, or 2 for a command line refused.
int AnswerCommandLine(const CommandLine& commandLine);

} // namespace windows
