/*
 * Sorts the program's arguments in one pass into a file name, arguments for Qt and an action, and
 * later prints the answer when that action is not a run. The first --help, --version or faulty
 * option met ends the pass, so what follows it is never looked at. File names are only gathered on
 * the way and judged after the pass, so "a b --help" still shows the help. The arguments for Qt
 * are argv's own pointers, not copies.
 */
#include "windows/commandline.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unistd.h>

namespace windows {

namespace {

// The options Qt's application object takes for itself, as its documentation
// lists them: the session manager restarts a program with -session, and a
// user may pick a platform or a style. Qt reads each with one dash or two.
constexpr std::string_view QtOptionsWithValue[] = {
    "platform",        "platformpluginpath", "platformtheme", "plugin",
    "qwindowgeometry", "qwindowicon",        "qwindowtitle",  "session",
    "display",         "geometry",           "style",         "stylesheet"};
constexpr std::string_view QtOptionsAlone[] = {"reverse", "widgetcount"};
// Those Qt also reads as "-name=value".
constexpr std::string_view QtOptionsWithJoinedValue[] = {"style", "stylesheet", "qmljsdebugger"};

// Compares whole names, case included; N is deduced from the table, so a table can grow without a
// count to update.
template <std::size_t N> bool Among(std::string_view name, const std::string_view (&names)[N]) {
    for (std::string_view n : names)
        if (n == name)
            return true;
    return false;
}

// Expects a name that is not empty: an empty one would come out as the folder itself, which is why
// the caller refuses it first.
std::string Absolute(const char* name) {
    if (name[0] == '/')
        return name;
    // The name as the dialogs give it, whatever the working folder becomes.
    std::vector<char> folder(4096);
    while (!::getcwd(folder.data(), folder.size())) {
        // ERANGE means only that the buffer is too small, so it doubles, 4096 to 8192 and on.
        // After another failure, such as a working folder that was removed, the name stays
        // relative.
        if (errno != ERANGE)
            return name;
        folder.resize(folder.size() * 2);
    }
    std::string absolute = folder.data();
    // In the root folder "/" the name "notes.txt" gives "/notes.txt", not "//notes.txt"; in "/tmp"
    // it gives "/tmp/notes.txt".
    if (!absolute.ends_with('/'))
        absolute += '/';
    return absolute + name;
}

} // namespace

CommandLine ReadCommandLine(int argc, char** argv) {
    CommandLine line;
    if (argc > 0)
        line.qtArguments.push_back(argv[0]);
    std::vector<const char*> names;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // A lone "-" and an empty argument are too short for options and count as file names.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            names.push_back(argv[i]);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg == "--help" || arg == "--version") {
            line.action =
                arg == "--help" ? CommandLine::Action::Help : CommandLine::Action::Version;
            return line;
        }
        const std::string_view name = arg.substr(arg.starts_with("--") ? 2 : 1);
        const std::size_t equals = name.find('=');
        // "-style=fusion" passes here as one argument, while "-platform=xcb" matches no table and
        // is refused.
        if (equals != std::string_view::npos &&
            Among(name.substr(0, equals), QtOptionsWithJoinedValue)) {
            line.qtArguments.push_back(argv[i]);
        } else if (Among(name, QtOptionsAlone)) {
            line.qtArguments.push_back(argv[i]);
        } else if (Among(name, QtOptionsWithValue)) {
            // Checked before the value is read, since argv[argc] is a null pointer.
            if (i + 1 >= argc) {
                line.action = CommandLine::Action::Refuse;
                line.problem = "option " + std::string(arg) + " needs a value";
                return line;
            }
            line.qtArguments.push_back(argv[i]);
            // Stepping i here keeps the value from being read as an argument of its own: in
            // "-style --help" the second word is the style.
            line.qtArguments.push_back(argv[++i]);
        } else {
            line.action = CommandLine::Action::Refuse;
            line.problem = "unknown option " + std::string(arg);
            return line;
        }
    }
    if (names.size() > 1) {
        line.action = CommandLine::Action::Refuse;
        line.problem = "one file at a time, not " + std::to_string(names.size());
        return line;
    }
    if (!names.empty()) {
        if (names[0][0] == '\0') {
            line.action = CommandLine::Action::Refuse;
            line.problem = "the file name is empty";
            return line;
        }
        line.fileName = Absolute(names[0]);
    }
    return line;
}

std::string HelpText() {
    return "Usage: tavrinel [FILE]\n"
           "A plain text editor whose Encrypt scrambles the text behind a password check.\n"
           "\n"
           "  FILE       open FILE as File > Open does; a name that does not exist\n"
           "             starts an empty text that Save writes under that name\n"
           "  --help     show this help and exit\n"
           "  --version  show the version and exit\n"
           "  --         take what follows as the file name, even if it starts with -\n"
           "\n"
           "Qt's own options (-platform, -style, -session, -display ...) go on to Qt.\n"
           "\n"
           "Keys in the window (the menus show none):\n"
           "  Ctrl+N, Ctrl+O, Ctrl+S, Ctrl+Shift+S, Ctrl+Q\n"
           "             File > New, Open, Save, Save as..., Quit\n"
           "  F10        the menu bar, as Alt does\n"
           "  Ctrl+Tab   a tab in the text (Tab moves to the password field)\n"
           "  Ctrl+F, Ctrl+H\n"
           "             Find, or Find and Replace, in a window of their own\n"
           "  F3, Shift+F3\n"
           "             the next, the previous match found again\n"
           "\n"
           "The manual page tavrinel(1) says more.\n";
}

std::string VersionText() {
    // The literals join at compile time, so TAVRINEL_VERSION must be a string literal itself.
    return "tavrinel " TAVRINEL_VERSION "\n";
}

int AnswerCommandLine(const CommandLine& commandLine) {
    switch (commandLine.action) {
    case CommandLine::Action::Help:
        std::fputs(HelpText().c_str(), stdout);
        // Output may sit in the buffer until the flush, so a full disk or closed output shows up
        // here and turns the status to 1.
        return std::fflush(stdout) == 0 ? 0 : 1;
    case CommandLine::Action::Version:
        std::fputs(VersionText().c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    case CommandLine::Action::Refuse:
        std::fprintf(stderr, "tavrinel: %s (tavrinel --help lists what it takes)\n",
                     commandLine.problem.c_str());
        return 2;
    // A run prints nothing and returns 0 as a printed help does, so the caller must tell them
    // apart by the action.
    case CommandLine::Action::Run:
        break;
    }
    return 0;
}

} // namespace windows
