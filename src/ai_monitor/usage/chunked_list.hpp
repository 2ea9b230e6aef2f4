// A list that grows at its end and whose copies share what they hold: the parsed lines of a log,
// which a reading of the grown log goes on from, and which a reading still under way hands out
// as it stands. Full chunks are read-only and shared between copies, so a copy costs the chunk
// pointers and the unfinished last chunk, and growing a copy costs what is added.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <memory>
#include <vector>

namespace mizzlet::ai_monitor {

template <typename T>
class ChunkedList {
public:
    static constexpr std::size_t kChunk = 4096;  // a power of two: the index splits by a shift

    std::size_t size() const { return chunks_.size() * kChunk + tail_.size(); }
    bool empty() const { return chunks_.empty() && tail_.empty(); }

    const T& operator[](std::size_t i) const {
        const std::size_t chunk = i / kChunk;
        return chunk < chunks_.size() ? (*chunks_[chunk])[i % kChunk] : tail_[i - chunks_.size() * kChunk];
    }

    void push_back(T value) {
        // A small list grows by doubling; once one chunk is full, each next one is taken whole.
        if (tail_.size() == tail_.capacity())
            tail_.reserve(chunks_.empty() ? std::min(kChunk, std::max<std::size_t>(16, 2 * tail_.size())) : kChunk);
        tail_.push_back(std::move(value));
        if (tail_.size() == kChunk) {
            chunks_.push_back(std::make_shared<const std::vector<T>>(std::move(tail_)));
            tail_ = {};
        }
    }

    // Keeps the first `count` items; a shared chunk cut in its middle is copied as far as kept.
    void truncate(std::size_t count) {
        if (count >= size()) return;
        const std::size_t whole = count / kChunk;
        if (whole < chunks_.size()) {
            tail_.assign(chunks_[whole]->begin(), chunks_[whole]->begin() + (count % kChunk));
            chunks_.resize(whole);
        } else {
            tail_.resize(count - whole * kChunk);
        }
    }

    // The unfinished chunk gives back what it does not use.
    void shrink_to_fit() { tail_.shrink_to_fit(); }

    std::size_t memory_bytes() const {
        return chunks_.capacity() * sizeof(chunks_[0]) + chunks_.size() * (kChunk * sizeof(T) + kChunkOverhead) +
               tail_.capacity() * sizeof(T);
    }

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T*;
        using reference = const T&;
        const_iterator() = default;
        const_iterator(const ChunkedList* list, std::size_t index) : list_(list), index_(index) {}
        reference operator*() const { return (*list_)[index_]; }
        pointer operator->() const { return &(*list_)[index_]; }
        const_iterator& operator++() {
            ++index_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator was = *this;
            ++index_;
            return was;
        }
        bool operator==(const const_iterator& other) const { return index_ == other.index_; }

    private:
        const ChunkedList* list_ = nullptr;
        std::size_t index_ = 0;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

private:
    static constexpr std::size_t kChunkOverhead = 64;  // the shared block's control part, roughly

    std::vector<std::shared_ptr<const std::vector<T>>> chunks_;
    std::vector<T> tail_;
};

}  // namespace mizzlet::ai_monitor
