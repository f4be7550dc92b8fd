// The text's pieces in order, read where they are stored: any count of
// runs of bytes, so that reading, searching and saving a text take no copy
// of it. Either a few runs held in the object itself, or a list of runs kept
// by whoever stores the text (in two spans: a gap vector's two sides), of
// which a stretch may start inside its first run and end inside its last.
// Valid while what it reads stays as it is (for a text: until it changes).
#pragma once

#include <array>
#include <cstddef>
#include <iterator>
#include <span>
#include <string_view>

namespace textmodel {

class Pieces {
public:
    Pieces() = default;
    Pieces(std::string_view one) : own_{one, {}}, count_(1), size_(one.size()) {}
    Pieces(std::string_view first, std::string_view second)
        : own_{first, second}, count_(2), size_(first.size() + second.size()) {}
    // `count` runs at `views`, their bytes counted here.
    Pieces(const std::string_view* views, std::size_t count) : front_(views, count) {
        for (std::string_view view : front_)
            size_ += view.size();
        count_ = count;
    }
    // The runs of `front` then `back` holding `size` bytes in all, less
    // `skip` at the start of the first and `cut` at the end of the last.
    Pieces(std::span<const std::string_view> front, std::span<const std::string_view> back,
           std::size_t size, std::size_t skip = 0, std::size_t cut = 0)
        : front_(front), back_(back), skip_(skip), cut_(cut), count_(front.size() + back.size()),
          size_(size), shared_(true) {}

    // Bytes, and runs (some may be empty).
    std::size_t Size() const { return size_; }
    bool Empty() const { return size_ == 0; }
    std::size_t Count() const { return count_; }
    std::string_view operator[](std::size_t i) const {
        std::string_view view = !shared_ && front_.empty() ? own_[i]
                                : i < front_.size()        ? front_[i]
                                                           : back_[i - front_.size()];
        if (i + 1 == count_)
            view.remove_suffix(cut_);
        if (i == 0)
            view.remove_prefix(skip_);
        return view;
    }

    // Bytes [from, to) of these, as pieces of the same storage.
    Pieces Sub(std::size_t from, std::size_t to) const;
    // Copies bytes [from, to) to `out`; returns the end of what was written.
    char* CopyTo(std::size_t from, std::size_t to, char* out) const;

    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = std::string_view;
        Iterator() = default;
        Iterator(const Pieces* pieces, std::size_t i) : pieces_(pieces), i_(i) {}
        std::string_view operator*() const { return (*pieces_)[i_]; }
        Iterator& operator++() {
            ++i_;
            return *this;
        }
        Iterator operator++(int) {
            Iterator was = *this;
            ++i_;
            return was;
        }
        bool operator==(const Iterator& other) const { return i_ == other.i_; }

    private:
        const Pieces* pieces_ = nullptr;
        std::size_t i_ = 0;
    };
    Iterator begin() const { return {this, 0}; }
    Iterator end() const { return {this, count_}; }

private:
    std::array<std::string_view, 2> own_{};
    std::span<const std::string_view> front_;
    std::span<const std::string_view> back_;
    std::size_t skip_ = 0;
    std::size_t cut_ = 0;
    std::size_t count_ = 0;
    std::size_t size_ = 0;
    bool shared_ = false; // front_ and back_ are another's list
};

// A walk over pieces by offset that remembers where it stands, so that
// offsets looked up in order cost what lies between them.
class PieceCursor {
public:
    explicit PieceCursor(const Pieces& pieces) : pieces_(pieces) {}
    // The piece holding byte `offset` (the last piece for the end), and
    // where that piece starts.
    std::size_t Seek(std::size_t offset) {
        const std::size_t count = pieces_.Count();
        if (count == 0)
            return 0;
        while (index_ > 0 && offset < start_) {
            --index_;
            start_ -= pieces_[index_].size();
        }
        while (index_ + 1 < count && offset >= start_ + pieces_[index_].size()) {
            start_ += pieces_[index_].size();
            ++index_;
        }
        return index_;
    }
    std::size_t Index() const { return index_; }
    std::size_t Start() const { return start_; }

private:
    const Pieces& pieces_;
    std::size_t index_ = 0;
    std::size_t start_ = 0;
};

} // namespace textmodel
