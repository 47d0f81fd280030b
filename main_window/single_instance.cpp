#include "single_instance.h"

#if defined(_WIN32)
#include <windows.h>
#endif

#include <QByteArray>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <chrono>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>

#include "instance_channel.h"

namespace veldrith {

namespace {

// The exchange: the first instance greets with its process number (on Windows, the caller lets
// it bring its window to the front); the caller sends its paths; the first answers once it has
// them and the caller hangs up.
constexpr std::string_view MAGIC = "VLD1";
constexpr std::string_view TAKEN = "ok";
// A command line holds at most 32,767 characters; anything much larger is not the program.
constexpr std::uint32_t MAX_REQUEST = 1U << 20U;

void put_u32(std::string& bytes, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        bytes.push_back(static_cast<char>((value >> static_cast<unsigned>(shift)) & 0xFFU));
    }
}

std::uint32_t get_u32(std::string_view bytes) {
    std::uint32_t value = 0;
    for (int at = 3; at >= 0; --at) {
        value = (value << 8U) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(at)]);
    }
    return value;
}

std::optional<std::uint32_t> read_u32(ChannelConnection& connection) {
    const std::optional<std::string> bytes = connection.read(4);
    return bytes ? std::optional(get_u32(*bytes)) : std::nullopt;
}

// A path as the system spells it, without loss: bytes on POSIX, UTF-16 units on Windows.
std::string path_bytes(const std::filesystem::path& path) {
    const auto& native = path.native();
    using Unit = std::filesystem::path::value_type;
    std::string bytes;
    for (const Unit unit : native) {
        const auto value = static_cast<std::make_unsigned_t<Unit>>(unit);
        for (std::size_t at = 0; at < sizeof(Unit); ++at) {
            bytes.push_back(static_cast<char>((value >> (8 * at)) & 0xFFU));
        }
    }
    return bytes;
}

std::optional<std::filesystem::path> bytes_path(std::string_view bytes) {
    using Unit = std::filesystem::path::value_type;
    if (bytes.size() % sizeof(Unit) != 0) {
        return std::nullopt;
    }
    std::filesystem::path::string_type native;
    for (std::size_t at = 0; at < bytes.size(); at += sizeof(Unit)) {
        std::make_unsigned_t<Unit> value = 0;
        for (std::size_t byte = 0; byte < sizeof(Unit); ++byte) {
            value |= static_cast<std::make_unsigned_t<Unit>>(
                static_cast<unsigned char>(bytes[at + byte]) << (8 * byte));
        }
        native.push_back(static_cast<Unit>(value));
    }
    return std::filesystem::path(std::move(native));
}

// The caller's paths, or nothing when what came is not a request.
std::optional<std::vector<std::filesystem::path>> read_request(ChannelConnection& connection) {
    const std::optional<std::string> magic = connection.read(MAGIC.size());
    const std::optional<std::uint32_t> size = read_u32(connection);
    if (!magic || *magic != MAGIC || !size || *size > MAX_REQUEST) {
        return std::nullopt;
    }
    const std::optional<std::string> request = connection.read(*size);
    if (!request) {
        return std::nullopt;
    }
    std::vector<std::filesystem::path> paths;
    std::string_view rest = *request;
    while (!rest.empty()) {
        if (rest.size() < 4 || get_u32(rest) > rest.size() - 4) {
            return std::nullopt;
        }
        const std::uint32_t length = get_u32(rest);
        const std::optional<std::filesystem::path> path = bytes_path(rest.substr(4, length));
        if (!path) {
            return std::nullopt;
        }
        paths.push_back(*path);
        rest.remove_prefix(4 + length);
    }
    return paths;
}

}  // namespace

std::string instance_name() {
    const QByteArray chosen = qgetenv("VELDRITH_INSTANCE");
    if (!chosen.isEmpty()) {
        return chosen.toStdString();
    }
    const QByteArray user =
        qEnvironmentVariableIsSet("USERNAME") ? qgetenv("USERNAME") : qgetenv("USER");
    const QByteArray digest = QCryptographicHash::hash(user + '\n' + QDir::homePath().toUtf8(),
                                                       QCryptographicHash::Sha256);
    return "veldrith-" + digest.toHex().left(16).toStdString();
}

FirstInstance::FirstInstance(std::unique_ptr<ChannelListener> listener, Delivery deliver)
    : listener_(std::move(listener)), deliver_(std::move(deliver)) {
    thread_ = std::thread([this] { serve(); });
}

FirstInstance::~FirstInstance() {
    listener_->stop();
    thread_.join();
}

void FirstInstance::serve() {
    while (const std::unique_ptr<ChannelConnection> connection = listener_->accept()) {
        std::string greeting(MAGIC);
        put_u32(greeting, static_cast<std::uint32_t>(QCoreApplication::applicationPid()));
        if (!connection->write(greeting)) {
            continue;
        }
        std::optional<std::vector<std::filesystem::path>> paths = read_request(*connection);
        if (!paths) {
            continue;
        }
        if (deliver_(std::move(*paths)) && connection->write(std::string(TAKEN))) {
            // Until the caller hangs up: a Windows pipe let go sooner loses the answer.
            (void)connection->read(1);
        }
    }
}

HandOver hand_to_first_instance(const std::string& name,
                                const std::vector<std::filesystem::path>& paths) {
    const std::unique_ptr<ChannelConnection> connection = connect_channel(name);
    if (!connection) {
        return HandOver::no_one;
    }
    const std::optional<std::string> greeting = connection->read(MAGIC.size() + 4);
    if (!greeting || !greeting->starts_with(MAGIC)) {
        return HandOver::refused;
    }
#if defined(_WIN32)
    // Windows brings a program's window to the front only when the program in front allows it:
    // this one, just started by the user, is.
    AllowSetForegroundWindow(static_cast<DWORD>(get_u32(std::string_view(*greeting).substr(4))));
#endif
    std::string listed;
    for (const std::filesystem::path& path : paths) {
        const std::string bytes = path_bytes(path);
        put_u32(listed, static_cast<std::uint32_t>(bytes.size()));
        listed += bytes;
    }
    std::string request(MAGIC);
    put_u32(request, static_cast<std::uint32_t>(listed.size()));
    request += listed;
    if (listed.size() > MAX_REQUEST || !connection->write(request)) {
        return HandOver::refused;
    }
    const std::optional<std::string> answer = connection->read(TAKEN.size());
    return answer && *answer == TAKEN ? HandOver::taken : HandOver::refused;
}

Startup start_single_instance(const std::string& name,
                              const std::vector<std::filesystem::path>& paths,
                              FirstInstance::Delivery deliver) {
    // Programs started together race for the name: the one that gets it listens, the others
    // hand over to it once it does. A first instance that does not answer in time leaves this
    // one a window of its own.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    Startup startup;
    while (std::chrono::steady_clock::now() < give_up) {
        switch (hand_to_first_instance(name, paths)) {
            case HandOver::taken:
                startup.handed_over = true;
                return startup;
            case HandOver::refused:  // the first may be closing: the name is free soon
            case HandOver::no_one:
                break;
        }
        std::unique_ptr<ChannelListener> listener;
        switch (ChannelListener::listen(name, listener)) {
            case ChannelListener::Outcome::listening:
                startup.first = std::make_unique<FirstInstance>(std::move(listener), deliver);
                return startup;
            case ChannelListener::Outcome::failed:
                return startup;
            case ChannelListener::Outcome::held:
                break;  // its listener is about to answer
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return startup;
}

}  // namespace veldrith
