// File names as Windows takes them: the names Win32 is given by the Windows files of this layer,
// and the names Windows keeps for itself, which every platform refuses to give an export (exports
// go back to Windows, whatever system wrote them).
#pragma once

#include <filesystem>
#include <string>

namespace veldrith {

#ifdef _WIN32
// The name Win32 is given: absolute, with the \\?\ prefix that lifts the 260-character limit on
// every Windows version (it also turns off the name clean-up, which lexically_normal does).
std::wstring native_name(const std::filesystem::path& path);
#endif

// Whether Windows keeps `name` (one file or folder name, without its folder) for itself: a
// device's (CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM1 to COM9 and LPT1 to LPT9, the digits also
// as superscripts ¹²³), in any case and with any extension or spaces before it, or a name that
// ends in a dot or a space. Through \\?\ names such files can be made, but Explorer and most
// programs can neither open nor delete them.
bool reserved_by_windows(const std::filesystem::path& name);

}  // namespace veldrith
