#include "output_buffer.h"

#include <array>
#include <cstdint>
#include <new>
#include <utility>

#ifndef _WIN32
#include <sys/mman.h>
#endif

namespace veldrith {

namespace {

// On POSIX systems blocks are mapped directly, aligned to their size (2 MiB), so that Linux can
// back each with one huge page: a large export then costs a few dozen page faults instead of
// tens of thousands. (The heap cannot do this: its bookkeeping right before an aligned block
// would pull a second huge page into memory.)
char* map_block() {
    constexpr std::size_t size = OutputBuffer::BLOCK_SIZE;
#ifdef _WIN32
    return static_cast<char*>(::operator new(size));
#else
    void* mapping =
        mmap(nullptr, 2 * size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) {
        throw std::bad_alloc();
    }
    const auto start = reinterpret_cast<std::uintptr_t>(mapping);
    const std::uintptr_t aligned = (start + size - 1) & ~(std::uintptr_t{size} - 1);
    if (aligned > start) {
        munmap(mapping, aligned - start);
    }
    munmap(reinterpret_cast<void*>(aligned + size), start + size - aligned);
#ifdef MADV_HUGEPAGE
    madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<char*>(aligned);
#endif
}

void unmap_block(char* block) {
#ifdef _WIN32
    ::operator delete(block);
#else
    munmap(block, OutputBuffer::BLOCK_SIZE);
#endif
}

// Blocks this thread has finished with, kept for its next document: filling memory the program
// has written before costs a fraction of fresh pages, which the system must zero and map one by
// one. A few are kept, enough for the maps of a set; a larger document returns the rest.
class SpareBlocks {
  public:
    SpareBlocks() = default;
    SpareBlocks(const SpareBlocks&) = delete;
    SpareBlocks& operator=(const SpareBlocks&) = delete;
    ~SpareBlocks() {
        for (std::size_t i = 0; i < count_; ++i) {
            unmap_block(blocks_[i]);
        }
    }

    char* take() { return count_ > 0 ? blocks_[--count_] : map_block(); }
    void give_back(char* block) noexcept {
        if (count_ < blocks_.size()) {
            blocks_[count_++] = block;
        } else {
            unmap_block(block);
        }
    }

  private:
    std::array<char*, 8> blocks_{};
    std::size_t count_ = 0;
};

thread_local SpareBlocks spare_blocks;

}  // namespace

void OutputBuffer::BlockRelease::operator()(char* block) const {
    spare_blocks.give_back(block);
}

void OutputBuffer::append_slow(const char* data, std::size_t size) {
    while (size > 0) {
        if (cursor_ == limit_) {
            Block block(spare_blocks.take());  // freed again if the list cannot grow
            blocks_.push_back(std::move(block));
            cursor_ = blocks_.back().get();
            limit_ = cursor_ + BLOCK_SIZE;
        }
        const std::size_t length = std::min(size, static_cast<std::size_t>(limit_ - cursor_));
        std::memcpy(cursor_, data, length);
        cursor_ += length;
        data += length;
        size -= length;
    }
}

}  // namespace veldrith
