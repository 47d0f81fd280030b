// veldrith-sort: the sort run for batch work and scripts.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

namespace veldrith {

// Runs the command with its arguments (program name excluded); returns the exit status:
// 0 when every file was sorted, 1 when any failed, 2 for a usage error.
int run_command_line(const std::vector<std::filesystem::path>& arguments, std::ostream& out,
                     std::ostream& err);

}  // namespace veldrith
