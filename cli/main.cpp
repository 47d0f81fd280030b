#include <exception>
#include <filesystem>
#include <iostream>
#include <vector>

#include "command_line.h"
#include "platform_files.h"
#include "stop_signals.h"
#include "system_language.h"

#ifdef _WIN32
#include "console_output.h"

// Wide arguments keep file names that the ANSI code page cannot spell.
int wmain(int argc, wchar_t** argv) {
    veldrith::share_one_heap();
    veldrith::raise_open_file_limit();
    veldrith::follow_system_messages();
    try {
        const auto out = veldrith::open_standard_stream(veldrith::StandardStream::output);
        const auto err = veldrith::open_standard_stream(veldrith::StandardStream::error);
        std::vector<std::filesystem::path> arguments(argv + 1, argv + argc);
        veldrith::StopRequest stop;
        const veldrith::StopSignals signals(stop);
        return veldrith::run_command_line(arguments, *out, *err, &stop);
    } catch (const std::exception& error) {
        veldrith::report_unexpected(std::cerr, veldrith::environment_language(), error.what());
        return 1;
    }
}
#else
int main(int argc, char** argv) {
    veldrith::share_one_heap();
    veldrith::raise_open_file_limit();
    veldrith::follow_system_messages();
    try {
        std::vector<std::filesystem::path> arguments(argv + 1, argv + argc);
        veldrith::StopRequest stop;
        const veldrith::StopSignals signals(stop);
        return veldrith::run_command_line(arguments, std::cout, std::cerr, &stop);
    } catch (const std::exception& error) {
        veldrith::report_unexpected(std::cerr, veldrith::environment_language(), error.what());
        return 1;
    }
}
#endif
