#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>

#include "instance_channel.h"

namespace veldrith {

namespace {

// Pipe names live in one namespace for the whole machine: the name itself must be the user's,
// and the session's (the same user signed in twice, at the console and remotely, has a window
// in each).
std::wstring pipe_name(const std::string& name) {
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    return L"\\\\.\\pipe\\" + std::wstring(name.begin(), name.end()) + L"-" +
           std::to_wstring(session);
}

constexpr DWORD BUFFER_SIZE = 64 * 1024;

HANDLE as_handle(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

// Waits for an overlapped operation on `file` that did not complete at once, for `limit`
// milliseconds (INFINITE) or until `stop` is set: the bytes it moved, or nothing. An operation
// given up is cancelled and waited for, so that `done` is not left in the system's hands.
std::optional<DWORD> finish(HANDLE file, OVERLAPPED& done, DWORD limit, HANDLE stop = nullptr) {
    const HANDLE waits[2] = {done.hEvent, stop};
    const DWORD count = stop != nullptr ? 2 : 1;
    if (WaitForMultipleObjects(count, waits, FALSE, limit) != WAIT_OBJECT_0) {
        CancelIoEx(file, &done);
    }
    DWORD moved = 0;
    if (!GetOverlappedResult(file, &done, &moved, TRUE)) {
        return std::nullopt;
    }
    return moved;
}

// An event for one overlapped operation (manual reset, as GetOverlappedResult expects).
class Operation {
  public:
    Operation() { done.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr); }
    ~Operation() {
        if (done.hEvent != nullptr) {
            CloseHandle(done.hEvent);
        }
    }
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;
    OVERLAPPED done{};
};

// One read or write of up to `size` bytes: how many moved, or nothing.
template <typename Start>
std::optional<DWORD> transfer(HANDLE file, Start start) {
    Operation operation;
    if (operation.done.hEvent == nullptr) {
        return std::nullopt;
    }
    if (start(&operation.done)) {
        DWORD moved = 0;
        if (!GetOverlappedResult(file, &operation.done, &moved, FALSE)) {
            return std::nullopt;
        }
        return moved;
    }
    if (GetLastError() != ERROR_IO_PENDING) {
        return std::nullopt;
    }
    return finish(file, operation.done, static_cast<DWORD>(CHANNEL_TIMEOUT.count()));
}

}  // namespace

struct ChannelListener::State {
    HANDLE pipe = INVALID_HANDLE_VALUE;
    HANDLE stop = nullptr;   // set by stop()
    bool connected = false;  // a caller is on the pipe, to be let go before the next one
};

ChannelConnection::~ChannelConnection() {
    CloseHandle(as_handle(handle_));
}

bool ChannelConnection::write(const std::string& bytes) {
    const HANDLE file = as_handle(handle_);
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const DWORD size =
            static_cast<DWORD>(std::min<std::size_t>(bytes.size() - sent, BUFFER_SIZE));
        const std::optional<DWORD> wrote = transfer(file, [&](OVERLAPPED* done) {
            return WriteFile(file, bytes.data() + sent, size, nullptr, done) != FALSE;
        });
        if (!wrote || *wrote == 0) {
            return false;
        }
        sent += *wrote;
    }
    return true;
}

std::optional<std::string> ChannelConnection::read(std::size_t size) {
    const HANDLE file = as_handle(handle_);
    std::string bytes(size, '\0');
    std::size_t got = 0;
    while (got < size) {
        const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(size - got, BUFFER_SIZE));
        const std::optional<DWORD> read = transfer(file, [&](OVERLAPPED* done) {
            return ReadFile(file, bytes.data() + got, wanted, nullptr, done) != FALSE;
        });
        if (!read || *read == 0) {
            return std::nullopt;
        }
        got += *read;
    }
    return bytes;
}

std::filesystem::path channel_address(const std::string& name) {
    return pipe_name(name);
}

std::unique_ptr<ChannelConnection> connect_channel(const std::string& name) {
    const std::wstring pipe = pipe_name(name);
    for (int attempt = 0; attempt < 20; ++attempt) {
        // The window that answers may identify this program's user, never act as it.
        const HANDLE file = CreateFileW(
            pipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
            FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            return std::make_unique<ChannelConnection>(reinterpret_cast<std::intptr_t>(file));
        }
        // The listener serves one caller at a time: the others wait their turn.
        if (GetLastError() != ERROR_PIPE_BUSY ||
            !WaitNamedPipeW(pipe.c_str(), static_cast<DWORD>(CHANNEL_TIMEOUT.count()))) {
            return nullptr;
        }
    }
    return nullptr;
}

ChannelListener::Outcome ChannelListener::listen(const std::string& name,
                                                 std::unique_ptr<ChannelListener>& listener) {
    auto state = std::make_unique<State>();
    // The first instance of the name or none: a pipe cannot be left behind, it goes with the
    // last handle to it, a crashed process's too.
    state->pipe = CreateNamedPipeW(
        pipe_name(name).c_str(),
        PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
        BUFFER_SIZE, BUFFER_SIZE, 0, nullptr);
    if (state->pipe == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_ACCESS_DENIED || error == ERROR_PIPE_BUSY ? Outcome::held
                                                                        : Outcome::failed;
    }
    state->stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    listener.reset(new ChannelListener(std::move(state)));
    return listener->state_->stop != nullptr ? Outcome::listening : Outcome::failed;
}

ChannelListener::ChannelListener(std::unique_ptr<State> state) : state_(std::move(state)) {}

ChannelListener::~ChannelListener() {
    if (state_->pipe != INVALID_HANDLE_VALUE) {
        CloseHandle(state_->pipe);
    }
    if (state_->stop != nullptr) {
        CloseHandle(state_->stop);
    }
}

std::unique_ptr<ChannelConnection> ChannelListener::accept() {
    State& state = *state_;
    if (state.connected) {
        DisconnectNamedPipe(state.pipe);
        state.connected = false;
    }
    for (;;) {
        Operation operation;
        if (operation.done.hEvent == nullptr ||
            WaitForSingleObject(state.stop, 0) != WAIT_TIMEOUT) {
            return nullptr;
        }
        const DWORD error =
            ConnectNamedPipe(state.pipe, &operation.done) ? ERROR_SUCCESS : GetLastError();
        if (error == ERROR_SUCCESS || error == ERROR_PIPE_CONNECTED ||  // came before the wait
            (error == ERROR_IO_PENDING &&
             finish(state.pipe, operation.done, INFINITE, state.stop).has_value())) {
            break;
        }
        if ((error != ERROR_IO_PENDING && error != ERROR_NO_DATA) ||
            WaitForSingleObject(state.stop, 0) != WAIT_TIMEOUT) {
            return nullptr;
        }
        // A caller that came and went before it was served (ERROR_NO_DATA): the pipe is freed
        // for the next, who must not find no one listening for good.
        DisconnectNamedPipe(state.pipe);
    }
    state.connected = true;
    // The pipe itself serves each caller in turn: the connection borrows a second handle to it.
    HANDLE borrowed = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), state.pipe, GetCurrentProcess(), &borrowed, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
        return nullptr;
    }
    return std::make_unique<ChannelConnection>(reinterpret_cast<std::intptr_t>(borrowed));
}

void ChannelListener::stop() {
    SetEvent(state_->stop);
}

}  // namespace veldrith
