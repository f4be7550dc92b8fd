// A vector with a gap where the last change was, so that changes one after
// another at about the same place (typing, Enter after Enter) cost what
// they change, not what lies after them. Grows geometrically.
#pragma once

#include "os/room.h"
#include "textmodel/untouched.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <type_traits>

namespace textmodel {

template <class T> class GapVector {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    std::size_t Size() const { return capacity_ - (gapEnd_ - gapStart_); }
    T At(std::size_t i) const { return i < gapStart_ ? data_[i] : data_[i + gapEnd_ - gapStart_]; }
    T& Ref(std::size_t i) { return i < gapStart_ ? data_[i] : data_[i + gapEnd_ - gapStart_]; }

    // What it holds, as the runs before and after the gap, [from, to) of it.
    std::span<const T> Front(std::size_t from, std::size_t to) const {
        from = std::min(from, gapStart_);
        return {data_.get() + from, std::max(std::min(to, gapStart_), from) - from};
    }
    std::span<const T> Back(std::size_t from, std::size_t to) const {
        from = std::max(from, gapStart_);
        to = std::max(to, from);
        return {data_.get() + from + (gapEnd_ - gapStart_), to - from};
    }

    // Room for `n` more at `at` (the end when past it), the pages they and
    // the gap's move there will first write included; throws std::bad_alloc
    // with nothing changed when the memory cannot be had.
    void Reserve(std::size_t n, std::size_t at = SIZE_MAX) {
        Grow(n);
        at = std::min(at, Size());
        if (at < gapStart_)
            untouched_.Ask({at, at + n}, {gapEnd_ - (gapStart_ - at), gapEnd_});
        else
            untouched_.Ask({gapStart_, at + n});
    }

    // Removes `removed` at `at` and puts `inserted` there. Reserve first:
    // this allocates nothing.
    void Replace(std::size_t at, std::size_t removed, std::span<const T> inserted) {
        MoveGap(at);
        gapEnd_ += removed;
        Move(data_.get() + gapStart_, inserted.data(), inserted.size());
        gapStart_ += inserted.size();
        untouched_.Within(gapStart_, gapEnd_);
    }

    // At the end; Reserve first.
    void PushBack(T value) {
        MoveGap(Size());
        data_[gapStart_++] = value;
        untouched_.Within(gapStart_, gapEnd_);
    }

    void Clear() {
        gapStart_ = 0;
        gapEnd_ = capacity_;
    }
    // Gives back all of its memory.
    void Release() {
        data_.reset();
        capacity_ = gapStart_ = gapEnd_ = 0;
        untouched_.Forget();
    }

private:
    void Grow(std::size_t n) {
        if (gapEnd_ - gapStart_ >= n)
            return;
        const std::size_t size = Size();
        const std::size_t capacity = std::max({size + n, size * 2, std::size_t(16)});
        os::MakeSureOfRoom(capacity * sizeof(T));
        auto data = std::make_unique_for_overwrite<T[]>(capacity);
        os::PreferLargePages(data.get(), capacity * sizeof(T));
        Move(data.get(), data_.get(), gapStart_);
        const std::size_t tail = capacity_ - gapEnd_;
        Move(data.get() + capacity - tail, data_.get() + gapEnd_, tail);
        data_ = std::move(data);
        gapEnd_ = capacity - tail;
        capacity_ = capacity;
        untouched_.Set(data_.get(), sizeof(T), capacity_, gapStart_, gapEnd_);
    }
    static void Move(T* to, const T* from, std::size_t n) {
        if (n > 0)
            std::memmove(to, from, n * sizeof(T));
    }
    void MoveGap(std::size_t at) {
        if (at < gapStart_) {
            const std::size_t n = gapStart_ - at;
            Move(data_.get() + gapEnd_ - n, data_.get() + at, n);
            gapStart_ -= n;
            gapEnd_ -= n;
        } else if (at > gapStart_) {
            const std::size_t n = at - gapStart_;
            Move(data_.get() + gapStart_, data_.get() + gapEnd_, n);
            gapStart_ += n;
            gapEnd_ += n;
        }
    }

    std::unique_ptr<T[]> data_;
    std::size_t capacity_ = 0;
    std::size_t gapStart_ = 0;
    std::size_t gapEnd_ = 0;
    Untouched untouched_;
};

} // namespace textmodel
