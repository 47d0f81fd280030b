// veldrith-sort: the sort run for batch work and scripts.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "stop_signals.h"

namespace veldrith {

// Runs the command with its arguments (program name excluded); returns the exit status:
// 0 when every file was sorted, 1 when any failed (or the paths hold no map), 2 for a usage
// error, 128 + the signal's number when `stop` was asked for. Never throws: what nothing
// foresaw is told on `err`, with status 1.
int run_command_line(const std::vector<std::filesystem::path>& arguments, std::ostream& out,
                     std::ostream& err, StopRequest* stop = nullptr);

// Tells on `err`, in `language`, that something unforeseen stopped the program, and `what`
// (when there is something to say). Never throws.
void report_unexpected(std::ostream& err, std::string_view language, const char* what);

}  // namespace veldrith
