// Long work (a file read or written, a text encrypted or decrypted) says how
// far it is between its slices, and stops there when the user asks it to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>

namespace editor {

// Where long work reports.
class WorkProgress {
public:
    virtual ~WorkProgress() = default;
    // `done` of the work is done, from 0 to 1. False once the user asked to
    // stop: the work then leaves everything as it was.
    virtual bool Progress(double done) = 0;
};

// The work was stopped by the user. RunCommand ends the command quietly.
class WorkCancelled : public std::runtime_error {
public:
    WorkCancelled() : std::runtime_error("cancelled") {}
};

// Tells `progress` (when there is one) that `done` of `total` is done, and
// throws WorkCancelled when the user asked to stop.
inline void ReportWork(WorkProgress* progress, std::uint64_t done, std::uint64_t total) {
    if (progress && !progress->Progress(total == 0 ? 1.0 : static_cast<double>(done) / total))
        throw WorkCancelled();
}

// Slices of work between two reports: a few milliseconds each.
inline constexpr std::size_t WorkSlice = std::size_t(8) << 20;

} // namespace editor
