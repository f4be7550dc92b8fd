// Runs that need a process of their own: peak memory, idle CPU time and
// start-up. The benchmark starts itself again with "--child" and reads what
// it prints.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace bench {

inline constexpr const char* ChildFlag = "--child";

std::int64_t MonotonicNs();

// argv after the program name is {"--child", ...}: runs the child and
// returns its exit code.
int RunChild(int argc, char** argv);

// Starts this program with `args` and waits for it; returns the "key=value"
// numbers it printed. `startedNs` is the clock just before the spawn.
std::map<std::string, double> RunSelf(const std::vector<std::string>& args,
                                      std::int64_t& startedNs);

} // namespace bench
