// A path as text for messages.
#pragma once

#include <filesystem>
#include <string>

namespace veldrith {

// A path as UTF-8 text, for messages, with the system's own separators (backslashes on
// Windows). Never throws: on Windows, a lone half of a UTF-16 pair (which names may hold) shows
// as U+FFFD; on POSIX systems the name's bytes are kept as they are, so text made from them
// still names the file (a display shows bytes that are not UTF-8 as U+FFFD).
std::string path_text(const std::filesystem::path& path);

}  // namespace veldrith
