// Starting another program from a test, without a shell: no quoting rules of cmd.exe or sh
// stand between the test and the arguments it means.
#include <cerrno>
#include <system_error>

#include "test_support.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <thread>
#endif

namespace veldrith::test {

namespace {

std::string without_carriage_returns(std::string text) {
#ifdef _WIN32
    std::string::size_type at = 0;
    while ((at = text.find("\r\n", at)) != std::string::npos) {
        text.erase(at, 1);
        ++at;
    }
#endif
    return text;
}

#ifdef _WIN32
// One argument as the C runtime's command-line parser reads it back.
std::wstring quoted_argument(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        return argument;
    }
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes double only before a quote, which itself gets one.
        quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        quoted.push_back(c);
        backslashes = 0;
    }
    quoted.append(2 * backslashes, L'\\');
    quoted.push_back(L'"');
    return quoted;
}

HANDLE inheritable_output(const std::filesystem::path& path) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category());
    }
    return file;
}

// Sets the variables for the program about to start, and removes them again once it has.
struct ChildEnvironment {
    explicit ChildEnvironment(const std::vector<std::string>& variables) {
        for (const std::string& variable : variables) {
            const auto equals = variable.find('=');
            names.push_back(std::filesystem::path(variable.substr(0, equals)).wstring());
            SetEnvironmentVariableW(
                names.back().c_str(),
                std::filesystem::path(variable.substr(equals + 1)).wstring().c_str());
        }
    }
    ~ChildEnvironment() {
        for (const std::wstring& name : names) {
            SetEnvironmentVariableW(name.c_str(), nullptr);
        }
    }
    std::vector<std::wstring> names;
};

int wait_for(const std::filesystem::path& program,
             const std::vector<std::filesystem::path>& arguments,
             const std::filesystem::path& out_path, const std::filesystem::path& err_path,
             const std::vector<std::string>& environment) {
    std::wstring command_line = quoted_argument(program.wstring());
    for (const auto& argument : arguments) {
        command_line += L" " + quoted_argument(argument.wstring());
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = inheritable_output(out_path);
    startup.hStdError = inheritable_output(err_path);
    PROCESS_INFORMATION process{};
    const ChildEnvironment variables(environment);
    const BOOL started = CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr,
                                        TRUE, 0, nullptr, nullptr, &startup, &process);
    CloseHandle(startup.hStdOutput);
    CloseHandle(startup.hStdError);
    if (!started) {
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category());
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(status);
}
#else
// Starts `program` without a shell, its output into the two files, `environment` added to this
// process's own.
pid_t start(const std::filesystem::path& program,
            const std::vector<std::filesystem::path>& arguments,
            const std::filesystem::path& out_path, const std::filesystem::path& err_path,
            const std::vector<std::string>& environment) {
    std::vector<std::string> words{program.string()};
    for (const auto& argument : arguments) {
        words.push_back(argument.string());
    }
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        envp.push_back(*variable);
    }
    std::vector<std::string> added = environment;
    for (std::string& variable : added) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t child = 0;
    const int error =
        posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        throw std::system_error(error, std::generic_category());
    }
    return child;
}

int wait_status(pid_t child) {
    int raw = 0;
    while (waitpid(child, &raw, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

int wait_for(const std::filesystem::path& program,
             const std::vector<std::filesystem::path>& arguments,
             const std::filesystem::path& out_path, const std::filesystem::path& err_path,
             const std::vector<std::string>& environment) {
    return wait_status(start(program, arguments, out_path, err_path, environment));
}
#endif

}  // namespace

ProgramRun run_program(const std::filesystem::path& program,
                       const std::vector<std::filesystem::path>& arguments,
                       const std::filesystem::path& scratch_dir,
                       const std::vector<std::string>& environment) {
    const std::filesystem::path out_path = scratch_dir / "out.txt";
    const std::filesystem::path err_path = scratch_dir / "err.txt";
    ProgramRun run;
    run.status = wait_for(program, arguments, out_path, err_path, environment);
    run.out = without_carriage_returns(read_bytes(out_path));
    run.err = without_carriage_returns(read_bytes(err_path));
    return run;
}

#ifndef _WIN32
bool killed_at(const std::filesystem::path& program,
               const std::vector<std::filesystem::path>& arguments,
               const std::filesystem::path& scratch_dir, std::chrono::microseconds after) {
    const pid_t child =
        start(program, arguments, scratch_dir / "out.txt", scratch_dir / "err.txt", {});
    std::this_thread::sleep_for(after);  // the fault's moment
    kill(child, SIGKILL);
    int raw = 0;
    while (waitpid(child, &raw, 0) < 0 && errno == EINTR) {
    }
    return WIFSIGNALED(raw) && WTERMSIG(raw) == SIGKILL;
}
#endif

}  // namespace veldrith::test
