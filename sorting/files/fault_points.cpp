#include "fault_points.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>

#include "path_text.h"

namespace veldrith {

namespace {

// A hook a test sets, shared with the calls that run it: clearing it never frees one in use.
template <class Hook>
class TestHook {
  public:
    void set(Hook hook, std::atomic<bool>& is_set) {
        const std::lock_guard lock(mutex_);
        hook_ = hook ? std::make_shared<const Hook>(std::move(hook)) : nullptr;
        is_set.store(hook_ != nullptr, std::memory_order_relaxed);
    }
    std::shared_ptr<const Hook> get() {
        const std::lock_guard lock(mutex_);
        return hook_;
    }

  private:
    std::mutex mutex_;
    std::shared_ptr<const Hook> hook_;
};

TestHook<StepFault> step_fault;
std::atomic<bool> step_fault_set = false;
TestHook<FileCallHook> file_call_hook;

}  // namespace

std::atomic<bool> file_call_hooked = false;

void test_fault_point(std::string_view step, const std::filesystem::path& file_path) {
    static const std::string wanted = [] {
        const char* value = std::getenv("VELDRITH_TEST_FAULT");
        return value != nullptr ? std::string(value) : std::string();
    }();
    if (step_fault_set.load(std::memory_order_relaxed)) {
        if (const std::shared_ptr<const StepFault> fault = step_fault.get()) {
            (*fault)(step, file_path);
        }
    }
    if (wanted.empty() || !wanted.starts_with(step) || wanted.size() <= step.size() ||
        wanted[step.size()] != ':') {
        return;
    }
    if (std::string_view(wanted).substr(step.size() + 1) == path_text(file_path.filename())) {
        throw std::bad_alloc();
    }
}

void set_step_fault(StepFault fault) {
    step_fault.set(std::move(fault), step_fault_set);
}

void set_file_call_hook(FileCallHook hook) {
    file_call_hook.set(std::move(hook), file_call_hooked);
}

namespace {

#ifdef _WIN32
constexpr int INJECTED_IO_ERROR = 1117;  // ERROR_IO_DEVICE
#else
constexpr int INJECTED_IO_ERROR = 5;  // EIO
#endif

std::atomic<long> file_calls = 0;

// Read as the program starts, before any thread.
[[maybe_unused]] const bool FILE_STEP_FROM_ENVIRONMENT = [] {
    const char* value = std::getenv("VELDRITH_TEST_FILE_STEP");
    if (value == nullptr) {
        return false;
    }
    const std::string_view wanted(value);
    const std::size_t colon = wanted.find(':');
    const long step = std::atol(std::string(wanted.substr(0, colon)).c_str());
    const std::string_view mode =
        colon == std::string_view::npos ? std::string_view() : wanted.substr(colon + 1);
    if (mode == "count") {
        std::atexit([] { std::fprintf(stderr, "file steps: %ld\n", file_calls.load()); });
    }
    const bool exit = mode == "exit";
    set_file_call_hook([step, exit](FileCall, const std::filesystem::path&) {
        if (file_calls.fetch_add(1) + 1 != step) {
            return 0;
        }
        if (exit) {
            std::_Exit(EXITED_AT_FILE_STEP);
        }
        return INJECTED_IO_ERROR;
    });
    return true;
}();

}  // namespace

int run_file_call_hook(FileCall call, const std::filesystem::path& path) {
    const std::shared_ptr<const FileCallHook> hook = file_call_hook.get();
    return hook ? (*hook)(call, path) : 0;
}

}  // namespace veldrith
