// What the command line says of a file, one line each, in the form compilers use
// ("FILE:LINE:COLUMN: error: message", or "FILE: error: message" for a whole file), which
// editors and terminals turn into links.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "sort_run.h"

namespace veldrith {

enum class Severity { error, note };

// One diagnostic line, without its line break. `file` and `message` are printed as they are:
// escape them first (printed_path, printed_text). A `line` of 0 names no place in the file.
std::string diagnostic_line(std::string_view language, std::string_view file, Severity severity,
                            std::string_view message, unsigned long line = 0,
                            unsigned long column = 0);

// A file that could not be sorted: its one line, and the advice that goes with its kind of
// failure (what the window's message box says beyond its first line), empty when there is none.
struct FailureReport {
    std::string line;
    std::string advice;
};
FailureReport failure_report(std::string_view language, const std::filesystem::path& input,
                             const SortOutcome& outcome);

}  // namespace veldrith
