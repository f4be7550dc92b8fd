// Who the program comes from, as its windows show it. A packager may change
// these lines; nothing else depends on them.
#pragma once

namespace windows::about {

inline constexpr const char* Credit = "Tavrinel, free software";
inline constexpr const char* ContactLines[5] = {
    "The Tavrinel project",         "Free software",        "Home page:",
    "https://tavrinel.example.org", "tavrinel@example.org",
};

} // namespace windows::about
