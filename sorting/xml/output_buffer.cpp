#include "output_buffer.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>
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

// Blocks documents have finished with, kept for the next ones: filling memory the program has
// written before costs a fraction of fresh pages, which the system must zero and map one by one.
// A few are kept, enough for the maps that the threads of a set hold at once; a larger document
// returns the rest. One pool for the program (not one per thread: threads come and go with each
// set), never destroyed, so that a document freed late at exit still finds it.
class SpareBlocks {
  public:
    // A spare block, or null when there is none.
    char* take() {
        const std::lock_guard lock(mutex_);
        return count_ > 0 ? blocks_[--count_] : nullptr;
    }
    void give_back(char* block) noexcept {
        {
            const std::lock_guard lock(mutex_);
            if (count_ < blocks_.size()) {
                blocks_[count_++] = block;
                return;
            }
        }
        unmap_block(block);
    }

  private:
    std::mutex mutex_;
    std::array<char*, 16> blocks_{};
    std::size_t count_ = 0;
};

SpareBlocks& spare_blocks() {
    static auto* const spare = new SpareBlocks;
    return *spare;
}

}  // namespace

void OutputBuffer::BlockRelease::operator()(char* block) const {
    if (size == BLOCK_SIZE) {
        spare_blocks().give_back(block);
    } else {
        delete[] block;
    }
}

void OutputBuffer::shrink_to_fit() {
    if (blocks_.empty() || blocks_.back().get_deleter().size != BLOCK_SIZE) {
        return;
    }
    const auto used = static_cast<std::size_t>(cursor_ - blocks_.back().get());
    if (used == BLOCK_SIZE) {
        return;  // full already: it stays a block of the pool's
    }
    Block fitted(new char[used], BlockRelease{used});
    std::memcpy(fitted.get(), blocks_.back().get(), used);
    blocks_.back() = std::move(fitted);
    cursor_ = limit_ = blocks_.back().get() + used;
}

std::size_t OutputBuffer::memory() const {
    return blocks_.empty() ? 0
                           : (blocks_.size() - 1) * BLOCK_SIZE + blocks_.back().get_deleter().size;
}

std::size_t OutputBuffer::append_blocks(OutputBuffer&& other) {
    stop_preparing();
    other.stop_preparing();
    if (other.blocks_.empty()) {
        return size();
    }
    // A shrunk last block is not a whole block: the gap after it would be no block's.
    if (!blocks_.empty() && blocks_.back().get_deleter().size != BLOCK_SIZE) {
        throw std::logic_error("blocks appended after a shrunk block");
    }
    if (cursor_ != limit_) {
        std::memset(cursor_, 0, static_cast<std::size_t>(limit_ - cursor_));
    }
    const std::size_t begin = blocks_.size() * BLOCK_SIZE;
    blocks_.reserve(blocks_.size() + other.blocks_.size());
    for (Block& block : other.blocks_) {
        blocks_.push_back(std::move(block));
    }
    cursor_ = other.cursor_;
    limit_ = other.limit_;
    other.blocks_.clear();
    other.cursor_ = other.limit_ = nullptr;
    return begin;
}

// A second thread that maps the next block and touches each of its pages, so that the system's
// work for fresh memory (zeroing, mapping) is done beside the thread that fills the buffer. One
// block at a time: the buffer never holds more than one block it does not need.
struct OutputBuffer::BlockPreparer {
    std::mutex mutex;
    std::condition_variable wanted;
    char* ready = nullptr;
    bool more = true;  // another block is wanted once this one is taken
    bool stopping = false;
    std::thread thread;

    void run() {
        std::unique_lock lock(mutex);
        for (;;) {
            wanted.wait(lock, [&] { return stopping || (ready == nullptr && more); });
            if (stopping) {
                return;
            }
            lock.unlock();
            char* block = nullptr;
            try {
                block = map_block();
            } catch (const std::bad_alloc&) {
                return;  // the filling thread maps its own, and meets the failure itself
            }
            for (std::size_t page = 0; page < BLOCK_SIZE; page += PAGE) {
                static_cast<volatile char*>(block)[page] = 0;
            }
            lock.lock();
            ready = block;
        }
    }

    // The readied block, if there is one by now; the next one is readied meanwhile if `next`.
    char* take(bool next) {
        const std::lock_guard lock(mutex);
        char* block = ready;
        ready = nullptr;
        more = next;
        wanted.notify_one();
        return block;
    }

    static constexpr std::size_t PAGE = 4096;
};

void OutputBuffer::PreparerStop::operator()(BlockPreparer* preparer) const noexcept {
    {
        const std::lock_guard lock(preparer->mutex);
        preparer->stopping = true;
        preparer->wanted.notify_one();
    }
    preparer->thread.join();
    if (preparer->ready != nullptr) {
        spare_blocks().give_back(preparer->ready);
    }
    delete preparer;
}

OutputBuffer::OutputBuffer() = default;
OutputBuffer::OutputBuffer(OutputBuffer&&) noexcept = default;
OutputBuffer& OutputBuffer::operator=(OutputBuffer&&) noexcept = default;
OutputBuffer::~OutputBuffer() = default;

void OutputBuffer::stop_preparing() noexcept {
    preparer_.reset();
    prepare_ahead_ = false;
}

char* OutputBuffer::next_block() {
    // A small document never waits for a thread to start.
    constexpr std::size_t PREPARE_AFTER = 4;
    if (prepare_ahead_ && !preparer_ && blocks_.size() >= PREPARE_AFTER) {
        prepare_ahead_ = false;  // tried once
        auto preparer = std::make_unique<BlockPreparer>();
        try {
            preparer->thread = std::thread([raw = preparer.get()] { raw->run(); });
            preparer_.reset(preparer.release());
        } catch (const std::system_error&) {
            // Without a second thread, this one maps its blocks itself.
        }
    }
    if (char* block = spare_blocks().take()) {
        return block;
    }
    if (preparer_) {
        // The block taken now is blocks_.size(); the next one would begin after it.
        const bool next = (blocks_.size() + 1) * BLOCK_SIZE < prepare_limit_;
        if (char* block = preparer_->take(next)) {
            return block;
        }
    }
    return map_block();
}

void OutputBuffer::append_slow(const char* data, std::size_t size) {
    while (size > 0) {
        if (cursor_ == limit_) {
            Block block(next_block());  // freed again if the list cannot grow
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
