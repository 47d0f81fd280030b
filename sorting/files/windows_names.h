// File names as Win32 takes them, shared by the Windows files of this layer.
#pragma once

#include <filesystem>
#include <string>

namespace veldrith {

// The name Win32 is given: absolute, with the \\?\ prefix that lifts the 260-character limit on
// every Windows version (it also turns off the name clean-up, which lexically_normal does).
std::wstring native_name(const std::filesystem::path& path);

}  // namespace veldrith
