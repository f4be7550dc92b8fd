// Work over a long stretch of bytes shared among threads, so that a look
// through a text of many gigabytes takes the machine's memory speed rather
// than one core's. Each slice is handed out once; the caller waits for all.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace textmodel {

// The most threads a look takes, the caller's own among them: beyond this
// the memory, not the cores, sets the pace.
inline constexpr unsigned MostThreads = 8;

// Calls work(index, from, to) for every slice [from, to) of [0, total), of
// `slice` bytes but the last, on up to MostThreads threads when there is
// more than one slice. The first exception a slice throws stops the hand-out
// and is thrown here once every thread has stopped. A thread that cannot be
// started leaves its slices to the others and to the caller's own.
template <class Work> void ForSlices(std::size_t total, std::size_t slice, Work&& work) {
    if (total == 0)
        return;
    slice = std::max<std::size_t>(slice, 1);
    const std::size_t count = (total + slice - 1) / slice;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr error;
    std::mutex errorLock;
    auto run = [&] {
        for (;;) {
            const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= count || failed.load(std::memory_order_relaxed))
                return;
            try {
                const std::size_t from = i * slice;
                work(i, from, std::min(total, from + slice));
            } catch (...) {
                const std::lock_guard lock(errorLock);
                if (!error)
                    error = std::current_exception();
                failed = true;
            }
        }
    };
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const auto helpers =
        static_cast<unsigned>(std::min<std::size_t>({count, cores, MostThreads}) - 1);
    std::vector<std::thread> threads;
    try {
        threads.reserve(helpers);
        for (unsigned t = 0; t < helpers; ++t)
            threads.emplace_back(run);
    } catch (...) {
        // Fewer threads: the slices are still all done.
    }
    run();
    for (std::thread& thread : threads)
        thread.join();
    if (error)
        std::rethrow_exception(error);
}

} // namespace textmodel
