#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <ctime>
#include <thread>

#include "stop_signals.h"

namespace veldrith {

// The signals are blocked in every thread and taken by one thread of their own, which may then
// do what a handler may not (call `again`, which prints).
struct StopSignals::Listener {
    sigset_t signals{};
    std::jthread thread;
};

StopSignals::StopSignals(StopRequest& request) : listener_(std::make_unique<Listener>()) {
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGXFSZ, SIG_IGN);
    sigset_t& signals = listener_->signals;
    sigemptyset(&signals);
    for (const int taken : {SIGINT, SIGTERM, SIGHUP}) {
        // One the program was started ignoring (nohup, a shell's background job) stays ignored:
        // a blocked signal would be queued all the same.
        struct sigaction found {};
        if (::sigaction(taken, nullptr, &found) == 0 && found.sa_handler != SIG_IGN) {
            sigaddset(&signals, taken);
        }
    }
    // Threads started later inherit the mask: none of them is interrupted.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    listener_->thread = std::jthread([&request, signals](const std::stop_token& stop) {
        // Woken now and then to see whether the program is ending.
        const timespec wake{0, 200'000'000};
        while (!stop.stop_requested()) {
            const int taken = ::sigtimedwait(&signals, nullptr, &wake);
            if (taken > 0) {
                request_stop(request, 128 + taken);
            }
        }
    });
}

StopSignals::~StopSignals() = default;

}  // namespace veldrith
