#include "file_digest.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform_files.h"

namespace veldrith {

namespace {

std::uint64_t mix(std::uint64_t digest, std::uint64_t word) {
    digest = (digest ^ word) * 0x9E3779B97F4A7C15ULL;
    return digest ^ (digest >> 29);
}

std::uint64_t word_at(const char* data) {
    std::uint64_t word = 0;
    std::memcpy(&word, data, sizeof word);
    return word;
}

}  // namespace

void ContentDigest::add(const char* data, std::size_t size) {
    length_ += size;
    if (pending_size_ > 0) {
        const std::size_t taken = std::min(size, pending_.size() - pending_size_);
        std::memcpy(pending_.data() + pending_size_, data, taken);
        pending_size_ += taken;
        data += taken;
        size -= taken;
        if (pending_size_ < pending_.size()) {
            return;
        }
        digest_ = mix(digest_, word_at(pending_.data()));
        pending_size_ = 0;
    }
    for (; size >= 8; data += 8, size -= 8) {
        digest_ = mix(digest_, word_at(data));
    }
    std::memcpy(pending_.data(), data, size);
    pending_size_ = size;
}

std::uint64_t ContentDigest::value() const {
    std::array<char, 8> tail{};
    std::memcpy(tail.data(), pending_.data(), pending_size_);
    return mix(mix(digest_, word_at(tail.data())), length_);
}

std::uint64_t file_digest(const std::filesystem::path& path) {
    std::vector<char> buffer(std::size_t{64} << 10);
    File file = open_for_reading(path);
    ContentDigest digest;
    for (;;) {
        const std::size_t read = read_some(file, buffer.data(), buffer.size(), path);
        if (read == 0) {
            return digest.value();
        }
        digest.add(buffer.data(), read);
    }
}

}  // namespace veldrith
