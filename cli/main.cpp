#include <filesystem>
#include <iostream>
#include <vector>

#include "command_line.h"

#ifdef _WIN32
#include <windows.h>

// Wide arguments keep file names that the ANSI code page cannot spell.
int wmain(int argc, wchar_t** argv) {
    SetConsoleOutputCP(CP_UTF8);
    std::vector<std::filesystem::path> arguments(argv + 1, argv + argc);
    return veldrith::run_command_line(arguments, std::cout, std::cerr);
}
#else
int main(int argc, char** argv) {
    std::vector<std::filesystem::path> arguments(argv + 1, argv + argc);
    return veldrith::run_command_line(arguments, std::cout, std::cerr);
}
#endif
