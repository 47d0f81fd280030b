// Places where tests make a step fail as it would when memory runs out.
#pragma once

#include <filesystem>
#include <string_view>

namespace veldrith {

// A hook for tests, read once from the environment: VELDRITH_TEST_FAULT=STEP:NAME makes the step
// of that name throw std::bad_alloc for the file named NAME (its file name), as memory running
// out would. Nothing otherwise.
void test_fault_point(std::string_view step, const std::filesystem::path& file_path);

}  // namespace veldrith
