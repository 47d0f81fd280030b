#include <windows.h>

#include <atomic>

#include "stop_signals.h"

namespace veldrith {

namespace {

std::atomic<StopRequest*> active_request = nullptr;

// Called by the system on a thread of its own.
BOOL WINAPI on_console_event(DWORD event) {
    StopRequest* request = active_request.load();
    if (request == nullptr) {
        return FALSE;
    }
    switch (event) {
        case CTRL_C_EVENT:
            request_stop(*request, STOPPED_BY_INTERRUPT);
            return TRUE;
        case CTRL_BREAK_EVENT:
            request_stop(*request, STOPPED_BY_TERMINATE);
            return TRUE;
        case CTRL_CLOSE_EVENT:
            // The process ends when this returns, and the system grants it about five seconds:
            // they go to the files under way, a LOD family being moved in above all.
            request_stop(*request, STOPPED_BY_HANGUP);
            for (int waited = 0; waited < 45 && active_request.load() != nullptr; ++waited) {
                Sleep(100);
            }
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

struct StopSignals::Listener {};

StopSignals::StopSignals(StopRequest& request) {
    active_request = &request;
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

StopSignals::~StopSignals() {
    active_request = nullptr;
    SetConsoleCtrlHandler(on_console_event, FALSE);
}

}  // namespace veldrith
