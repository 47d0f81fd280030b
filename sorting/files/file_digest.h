// A digest of a file's bytes, to tell whether it changed between two moments of a run.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace veldrith {

// Any edit changes it but by a chance of one in 2^64. Not a guard against deliberate
// collisions. The bytes may come in pieces of any size: the digest is the same.
class ContentDigest {
  public:
    void add(const char* data, std::size_t size);
    // Of the bytes added so far.
    std::uint64_t value() const;

  private:
    std::uint64_t digest_ = 0;
    std::uint64_t length_ = 0;
    std::array<char, 8> pending_{};  // bytes short of a whole word
    std::size_t pending_size_ = 0;
};

// The digest of the file's bytes. Throws FileFailure when the file cannot be read.
std::uint64_t file_digest(const std::filesystem::path& path);

}  // namespace veldrith
