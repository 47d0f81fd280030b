// Ctrl-C and its kin stop a run the way Cancel does in the window: no new file is started, the
// files under way (a LOD family being moved in above all) are finished, then the program ends.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace veldrith {

// What the signals asked for, shared with the run.
struct StopRequest {
    std::atomic<bool> asked{false};  // the run's cancel flag
    std::atomic<int> status{0};      // the exit status to end with: 128 + the signal's number
    std::atomic<int> count{0};       // stop requests so far

    // What is done (on another thread) for each request after the first: the user is waiting.
    // Cleared before what it uses goes; never set or cleared while holding what it takes.
    void set_again(std::function<void()> again) {
        const std::lock_guard lock(mutex_);
        again_ = std::move(again);
    }
    void tell_again() {
        const std::lock_guard lock(mutex_);
        if (again_) {
            again_();
        }
    }

  private:
    std::mutex mutex_;
    std::function<void()> again_;
};

// From construction to destruction: SIGINT, SIGTERM and SIGHUP (Windows: the console's Ctrl-C,
// Ctrl-Break and close) set `request`; SIGPIPE and SIGXFSZ are ignored, so that a closed pipe
// or a file-size limit is an error of the write that meets it. Made in main, before any other
// thread starts.
class StopSignals {
  public:
    explicit StopSignals(StopRequest& request);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

  private:
    struct Listener;
    std::unique_ptr<Listener> listener_;
};

// The exit statuses of a run stopped by a signal, as shells report them: 128 + its number.
inline constexpr int STOPPED_BY_INTERRUPT = 130;  // SIGINT, Ctrl-C
inline constexpr int STOPPED_BY_TERMINATE = 143;  // SIGTERM; Ctrl-Break on Windows
inline constexpr int STOPPED_BY_HANGUP = 129;     // SIGHUP; the console closed on Windows

// Records one stop request with the signal's exit status; the first sets the cancel flag.
void request_stop(StopRequest& request, int status);

}  // namespace veldrith
