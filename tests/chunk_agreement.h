// The same document sorted with the parser fed in pieces of different sizes, or read in two parts
// at once, must give the same result: shared by the fuzzer and the tests that replay what it
// found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace veldrith::test {

// Sorts `input` (written into `scratch`) at several chunk sizes, and in two parts split at some
// of its `<Item` texts; returns what differs between the runs, or nothing when they all agree.
std::string chunk_disagreement(std::string_view input, const std::filesystem::path& scratch);

// Where the `<Item` texts of `input` begin: all of them, or `most` spread over the input.
std::vector<std::size_t> item_tag_offsets(std::string_view input, std::size_t most = SIZE_MAX);

}  // namespace veldrith::test
