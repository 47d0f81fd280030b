// The same document sorted with the parser fed in pieces of different sizes must give the same
// result: shared by the fuzzer and the tests that replay what it found.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace veldrith::test {

// Sorts `input` (written into `scratch`) at several chunk sizes; returns what differs between
// the runs, or nothing when they all agree.
std::string chunk_disagreement(std::string_view input, const std::filesystem::path& scratch);

}  // namespace veldrith::test
