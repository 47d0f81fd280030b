#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "instance_channel.h"

namespace veldrith {

namespace {

// The user's own runtime folder where the session has one (private to the user), the temporary
// folder otherwise.
std::string socket_path(const std::string& name) {
    for (const char* variable : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
        const char* folder = std::getenv(variable);
        if (folder != nullptr && folder[0] == '/' && std::filesystem::is_directory(folder)) {
            return std::string(folder) + "/" + name;
        }
    }
    return "/tmp/" + name;
}

bool make_address(const std::string& path, sockaddr_un& address) {
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path)) {
        return false;
    }
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

void set_timeouts(int socket) {
    timeval limit{};
    limit.tv_sec = CHANNEL_TIMEOUT.count() / 1000;
    limit.tv_usec = static_cast<suseconds_t>((CHANNEL_TIMEOUT.count() % 1000) * 1000);
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

// A connected socket, or -1: with `refused` set when the path is there but no one listens.
int connect_to(const std::string& path, bool* refused = nullptr) {
    sockaddr_un address{};
    if (!make_address(path, address)) {
        return -1;
    }
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        return -1;
    }
    set_timeouts(socket);  // a listener whose queue is full holds connect() too
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (refused != nullptr) {
            *refused = errno == ECONNREFUSED;
        }
        ::close(socket);
        return -1;
    }
#if defined(__linux__)
    // In a shared temporary folder, another user may have taken the name first: their program
    // gets none of this user's paths.
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
        peer.uid != ::getuid()) {
        ::close(socket);
        return -1;
    }
#endif
    return socket;
}

// Serialises the check for a live listener and the bind that follows between the program's
// starts: two of them that both found a dead socket would otherwise each remove the other's.
class StartLock {
  public:
    explicit StartLock(const std::string& path)
        : file_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        if (file_ >= 0) {
            while (::flock(file_, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~StartLock() {
        if (file_ >= 0) {
            ::close(file_);  // releases the lock
        }
    }
    StartLock(const StartLock&) = delete;
    StartLock& operator=(const StartLock&) = delete;
    bool held() const { return file_ >= 0; }

  private:
    int file_;
};

}  // namespace

struct ChannelListener::State {
    std::string path;
    int socket = -1;
    int wake[2] = {-1, -1};  // stop() writes to wake[1]
};

ChannelConnection::~ChannelConnection() {
    ::close(static_cast<int>(handle_));
}

bool ChannelConnection::write(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t wrote = ::send(static_cast<int>(handle_), bytes.data() + sent,
                                     bytes.size() - sent, MSG_NOSIGNAL);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(wrote);
    }
    return true;
}

std::optional<std::string> ChannelConnection::read(std::size_t size) {
    std::string bytes(size, '\0');
    std::size_t got = 0;
    while (got < size) {
        const ssize_t read = ::recv(static_cast<int>(handle_), bytes.data() + got, size - got, 0);
        if (read < 0 && errno == EINTR) {
            continue;
        }
        if (read <= 0) {
            return std::nullopt;
        }
        got += static_cast<std::size_t>(read);
    }
    return bytes;
}

std::filesystem::path channel_address(const std::string& name) {
    return socket_path(name);
}

std::unique_ptr<ChannelConnection> connect_channel(const std::string& name) {
    const int socket = connect_to(socket_path(name));
    return socket < 0 ? nullptr : std::make_unique<ChannelConnection>(socket);
}

ChannelListener::Outcome ChannelListener::listen(const std::string& name,
                                                 std::unique_ptr<ChannelListener>& listener) {
    auto state = std::make_unique<State>();
    state->path = socket_path(name);
    sockaddr_un address{};
    if (!make_address(state->path, address)) {
        return Outcome::failed;
    }
    const StartLock lock(state->path + ".lock");
    if (!lock.held()) {
        return Outcome::failed;
    }
    state->socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (state->socket < 0) {
        return Outcome::failed;
    }
    listener.reset(new ChannelListener(std::move(state)));
    State& made = *listener->state_;
    const auto bind = [&] {
        return ::bind(made.socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) ==
               0;
    };
    if (!bind()) {
        bool refused = false;
        const int probe = errno == EADDRINUSE ? connect_to(made.path, &refused) : -1;
        if (probe >= 0) {
            ::close(probe);
            made.path.clear();  // not ours to remove
            listener.reset();
            return Outcome::held;
        }
        // Left by a listener that is gone: no one answers there.
        if (!refused || ::unlink(made.path.c_str()) != 0 || !bind()) {
            made.path.clear();
            listener.reset();
            return Outcome::failed;
        }
    }
    if (::chmod(made.path.c_str(), 0600) != 0 || ::listen(made.socket, 16) != 0 ||
        ::pipe2(made.wake, O_CLOEXEC) != 0) {
        listener.reset();
        return Outcome::failed;
    }
    return Outcome::listening;
}

ChannelListener::ChannelListener(std::unique_ptr<State> state) : state_(std::move(state)) {}

ChannelListener::~ChannelListener() {
    if (!state_->path.empty()) {
        ::unlink(state_->path.c_str());
    }
    for (const int file : {state_->socket, state_->wake[0], state_->wake[1]}) {
        if (file >= 0) {
            ::close(file);
        }
    }
}

std::unique_ptr<ChannelConnection> ChannelListener::accept() {
    for (;;) {
        pollfd waits[2] = {{state_->socket, POLLIN, 0}, {state_->wake[0], POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return nullptr;
        }
        if (waits[1].revents != 0) {
            return nullptr;
        }
        const int connection = ::accept4(state_->socket, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0) {
            set_timeouts(connection);
            return std::make_unique<ChannelConnection>(connection);
        }
        if (errno != EINTR && errno != ECONNABORTED && errno != EAGAIN) {
            return nullptr;
        }
    }
}

void ChannelListener::stop() {
    const char byte = 0;
    while (::write(state_->wake[1], &byte, 1) < 0 && errno == EINTR) {
    }
}

}  // namespace veldrith
