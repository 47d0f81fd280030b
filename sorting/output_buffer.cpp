#include "output_buffer.h"

#include <algorithm>

namespace veldrith {

void OutputBuffer::enter_block(std::size_t index) {
    while (blocks_.size() <= index) {
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(BLOCK_SIZE));
    }
    block_index_ = index;
    block_begin_ = blocks_[index].get();
    cursor_ = block_begin_;
    limit_ = block_begin_ + BLOCK_SIZE;
}

void OutputBuffer::append_slow(const char* data, std::size_t size) {
    while (size > 0) {
        if (cursor_ == limit_) {
            enter_block(block_begin_ == nullptr ? 0 : block_index_ + 1);
        }
        const std::size_t length = std::min(size, static_cast<std::size_t>(limit_ - cursor_));
        std::memcpy(cursor_, data, length);
        cursor_ += length;
        data += length;
        size -= length;
    }
}

void OutputBuffer::truncate(std::size_t new_size) {
    if (new_size == size()) {
        return;
    }
    // A size on a block boundary stays at the end of the earlier block, as appending leaves it.
    const std::size_t index = new_size == 0 ? 0 : (new_size - 1) / BLOCK_SIZE;
    enter_block(index);
    cursor_ = block_begin_ + (new_size - index * BLOCK_SIZE);
}

}  // namespace veldrith
