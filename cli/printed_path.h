// Paths and other outside text as the command line prints them: one line each, and nothing a
// terminal would take for a command.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace veldrith {

// `text` (UTF-8, as path_text makes it) with what could break a line or steer a terminal
// escaped: control characters (C0, DEL, C1) as \n, \t, \r or \xHH (\u0085 for C1), the bidi
// overrides and isolates (U+202A-U+202E, U+2066-U+2069) as \uXXXX, and each byte that is not
// part of valid UTF-8 as \xHH. On POSIX systems a backslash is doubled, so that every printed
// form names one path; on Windows it is the separator and stays as it is.
std::string printed_path(std::string_view text);
std::string printed_path(const std::filesystem::path& path);

// The same escapes for text that is not a path (a reason, an argument): backslashes stay.
std::string printed_text(std::string_view text);

}  // namespace veldrith
