// What the screen-reader interface and its announcements share: offsets as
// screen readers count them, and the boundary every call from their bridge
// runs through.
#pragma once

#include "os/room.h"

#include <climits>
#include <cstddef>
#include <new>
#include <type_traits>

namespace textview {

// Screen readers count in int: a longer text reads as far as an int goes.
inline int ToInt(std::size_t n) {
    return n > std::size_t(INT_MAX) ? INT_MAX : static_cast<int>(n);
}

// Every call from the screen reader's bridge runs through here: no room for
// what one asks gives an empty answer (and -1 for an offset), never an
// exception into Qt's event loop.
template <class Answer, class Work> Answer Guarded(Work&& work) {
    try {
        return work();
    } catch (const std::bad_alloc&) {
        os::GiveBack();
        if constexpr (std::is_same_v<Answer, int>)
            return -1;
        else
            return Answer();
    }
}

template <class Work> void Guarded(Work&& work) {
    try {
        work();
    } catch (const std::bad_alloc&) {
        os::GiveBack();
    }
}

} // namespace textview
