// The few file services that differ between Windows and POSIX systems.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>

namespace veldrith {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Opens `path` with a C stdio mode; throws std::system_error naming the path on failure.
FileHandle open_file(const std::filesystem::path& path, const char* mode);

// Throws std::system_error for `error` (an errno value) naming `path`.
[[noreturn]] void throw_file_error(int error, const std::filesystem::path& path);

// Moves `from` over `to` in one step: readers see the old file or the new one, never a mix.
void replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// The running program's executable file.
std::filesystem::path executable_path();

}  // namespace veldrith
