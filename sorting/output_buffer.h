// Bytes of a document being written, kept in fixed-size blocks so that growing never copies
// what is already there (a large map would otherwise need twice its size while it grows).
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace veldrith {

class OutputBuffer {
  public:
    static constexpr std::size_t BLOCK_SIZE = std::size_t{1} << 20;

    void append(const char* data, std::size_t size) {
        if (static_cast<std::size_t>(limit_ - cursor_) >= size) {
            std::memcpy(cursor_, data, size);
            cursor_ += size;
            return;
        }
        append_slow(data, size);
    }
    void append(std::string_view bytes) { append(bytes.data(), bytes.size()); }
    void append(char byte) {
        if (cursor_ != limit_) {
            *cursor_++ = byte;
            return;
        }
        append_slow(&byte, 1);
    }

    std::size_t size() const { return block_index_ * BLOCK_SIZE + (cursor_ - block_begin_); }

    // Drops everything from `new_size` on; `new_size` must not exceed size().
    void truncate(std::size_t new_size);

    // Calls `piece(const char*, std::size_t)` for the bytes [begin, end), in order.
    template <class Piece>
    void for_each_piece(std::size_t begin, std::size_t end, Piece&& piece) const {
        while (begin < end) {
            const std::size_t offset = begin % BLOCK_SIZE;
            const std::size_t length = std::min(end - begin, BLOCK_SIZE - offset);
            piece(blocks_[begin / BLOCK_SIZE].get() + offset, length);
            begin += length;
        }
    }

  private:
    void append_slow(const char* data, std::size_t size);
    void enter_block(std::size_t index);

    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t block_index_ = 0;
    char* block_begin_ = nullptr;
    char* cursor_ = nullptr;
    char* limit_ = nullptr;
};

}  // namespace veldrith
