// Standard output and error of veldrith-sort on Windows: a console gets UTF-16 through
// WriteConsoleW, so the console's code page is never changed; a file or a pipe gets UTF-8.
#pragma once

#include <cstddef>
#include <memory>
#include <ostream>
#include <string_view>

namespace veldrith {

// How many leading bytes of `text` form whole UTF-8 sequences: what can be written now,
// leaving a sequence cut by a buffer boundary for the next write.
std::size_t complete_utf8_length(std::string_view text);

// Whether standard error is a terminal (a console on Windows).
bool stderr_is_terminal();

#ifdef _WIN32
enum class StandardStream { output, error };

// A stream over the process's standard output or error, with Windows line ends. The error
// stream is flushed after every output operation, as std::cerr is.
std::unique_ptr<std::ostream> open_standard_stream(StandardStream which);
#endif

}  // namespace veldrith
