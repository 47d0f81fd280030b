// Places where tests make a step fail as it would when memory runs out, and where they watch the
// file services' calls to the system or make them fail.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <string_view>

namespace veldrith {

// A hook for tests, read once from the environment: VELDRITH_TEST_FAULT=STEP:NAME makes the step
// of that name throw std::bad_alloc for the file named NAME (its file name), as memory running
// out would. It also runs the step fault set in this process, if any. Nothing otherwise.
void test_fault_point(std::string_view step, const std::filesystem::path& file_path);

// What a test makes of a step at its fault point: it may throw (std::bad_alloc, as memory running
// out would) or hold the step until the test lets it go.
using StepFault =
    std::function<void(std::string_view step, const std::filesystem::path& file_path)>;

// Sets this process's step fault; an empty one clears it. For tests only, between runs: a step
// that is running keeps the fault it found.
void set_step_fault(StepFault fault);

// The file services' calls to the system that tests may watch or fail, by the service's name.
enum class FileCall {
    open_for_reading,
    create_file,  // a scratch file, in the folder given
    name_file,    // a nameless scratch file given its name
    write_all,
    remove_file,
    read_some,
    link_file,
    replace_file,
    replace_with_scratch_file,  // its move into place
    flush_to_disk,
    flush_folder,
    flush_moved,  // a durable export's flush after its move, through its own handle (Windows)
};

// What a test makes of a file service's call, before it is made: 0 lets it go to the system, an
// error code (errno; GetLastError on Windows) makes it fail with that error instead. `path` is
// the file concerned: the one read, given a second name, moved over (the destination), or
// flushed; the folder flushed. Called on whatever thread makes the call; must not throw.
using FileCallHook = std::function<int(FileCall call, const std::filesystem::path& path)>;

// Sets this process's file call hook; an empty one clears it. For tests only, between runs.
void set_file_call_hook(FileCallHook hook);

// A hook a child process takes from its environment, so that a test can interrupt a whole
// program's run at every step in turn: VELDRITH_TEST_FILE_STEP=N:fail makes the Nth file call
// of the process fail with an I/O error; N:exit ends the process there at once, as a kill would,
// with the status below; 0:count prints "file steps: COUNT" on standard error as it ends.
inline constexpr int EXITED_AT_FILE_STEP = 86;

extern std::atomic<bool> file_call_hooked;  // whether a hook is set
int run_file_call_hook(FileCall call, const std::filesystem::path& path);

// Asked by the file services before each call named by FileCall: 0, or the error a test's hook
// makes it fail with. Without a hook, one relaxed load.
inline int test_file_call(FileCall call, const std::filesystem::path& path) {
    return file_call_hooked.load(std::memory_order_relaxed) ? run_file_call_hook(call, path) : 0;
}

}  // namespace veldrith
