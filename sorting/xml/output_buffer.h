// Bytes of a document being written, kept in fixed-size blocks so that growing never copies
// what is already there (a large map would otherwise need twice its size while it grows).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace veldrith {

class OutputBuffer {
  public:
    static constexpr std::size_t BLOCK_SIZE = std::size_t{2} << 20;

    OutputBuffer();
    OutputBuffer(OutputBuffer&&) noexcept;
    OutputBuffer& operator=(OutputBuffer&&) noexcept;
    ~OutputBuffer();

    // Once the buffer proves large, a second thread readies each next block while this one
    // fills the current one: memory new to the program is slow to touch the first time. Blocks
    // that would begin past `expected_size` (0: no limit) are left for this thread to map, so that
    // the buffer seldom holds memory it does not use.
    void prepare_blocks_ahead(std::size_t expected_size = 0) {
        prepare_ahead_ = true;
        prepare_limit_ = expected_size == 0 ? SIZE_MAX : expected_size;
    }
    // The document is complete: no block is readied any more.
    void stop_preparing() noexcept;
    // The document is complete and kept a while: its last block shrinks to what it holds. Nothing
    // may be appended afterwards.
    void shrink_to_fit();
    // The memory it holds.
    std::size_t memory() const;
    // Takes `other`'s blocks after this buffer's, without copying: the rest of this buffer's last
    // block stays a gap of zeros that no range written out may span. Returns where `other`'s
    // bytes begin now. `other` is left empty.
    std::size_t append_blocks(OutputBuffer&& other);

    void append(const char* data, std::size_t size) {
        // An empty buffer has no block yet: nothing may be copied to its null cursor.
        if (static_cast<std::size_t>(limit_ - cursor_) >= size && size != 0) {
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

    // Appends a NUL-terminated string in one pass: names are short, and measuring them first
    // costs more than the copy. The cursor stays in a local, since every byte stored could
    // otherwise alias it.
    void append_terminated(const char* text) {
        char* out = cursor_;
        char* const limit = limit_;
        for (; *text != '\0'; ++text) {
            if (out == limit) {
                cursor_ = out;
                append_slow(text, std::strlen(text));
                return;
            }
            *out++ = *text;
        }
        cursor_ = out;
    }

    std::size_t size() const {
        return blocks_.empty()
                   ? 0
                   : (blocks_.size() - 1) * BLOCK_SIZE + (cursor_ - blocks_.back().get());
    }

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
    struct BlockRelease {
        std::size_t size = BLOCK_SIZE;  // smaller only for a last block shrunk to fit
        void operator()(char* block) const;
    };
    using Block = std::unique_ptr<char[], BlockRelease>;

    struct BlockPreparer;
    struct PreparerStop {
        void operator()(BlockPreparer* preparer) const noexcept;
    };

    void append_slow(const char* data, std::size_t size);
    char* next_block();

    std::vector<Block> blocks_;
    char* cursor_ = nullptr;
    char* limit_ = nullptr;
    bool prepare_ahead_ = false;
    std::size_t prepare_limit_ = SIZE_MAX;
    std::unique_ptr<BlockPreparer, PreparerStop> preparer_;
};

}  // namespace veldrith
