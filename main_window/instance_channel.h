// The local channel through which a later start of the program reaches the one already running
// for the same user: a Unix domain socket in the user's runtime folder (or the temporary one), a
// named pipe on Windows. One process at a time listens under a name; the program's Qt has no
// network module on Windows, hence a channel of its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace veldrith {

// How long one read or write on a connection may wait for the other end.
inline constexpr std::chrono::milliseconds CHANNEL_TIMEOUT{5000};

// One end of a connection. Reads and writes give up after CHANNEL_TIMEOUT.
class ChannelConnection {
  public:
    explicit ChannelConnection(std::intptr_t handle) : handle_(handle) {}
    ~ChannelConnection();
    ChannelConnection(const ChannelConnection&) = delete;
    ChannelConnection& operator=(const ChannelConnection&) = delete;

    bool write(const std::string& bytes);
    // Exactly `size` bytes, or nothing when the other end closed or did not send them in time.
    std::optional<std::string> read(std::size_t size);

  private:
    std::intptr_t handle_;
};

// Where the channel named `name` lives: a socket's path, a pipe's name.
std::filesystem::path channel_address(const std::string& name);

// Connects to whoever listens under `name`: nothing when no one does (or answers in time).
std::unique_ptr<ChannelConnection> connect_channel(const std::string& name);

class ChannelListener {
  public:
    enum class Outcome {
        listening,
        held,    // a live listener has the name
        failed,  // the system refused (no channel for this program)
    };
    // Listens under `name`. A name left behind by a listener that ended without closing it (a
    // crash) is taken over; one whose listener answers is not.
    static Outcome listen(const std::string& name, std::unique_ptr<ChannelListener>& listener);

    ~ChannelListener();
    ChannelListener(const ChannelListener&) = delete;
    ChannelListener& operator=(const ChannelListener&) = delete;

    // Waits for the next caller; nothing once stop() was called (from any thread) or when
    // listening failed.
    std::unique_ptr<ChannelConnection> accept();
    void stop();

    struct State;

  private:
    explicit ChannelListener(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace veldrith
