#include "program.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#if defined(__linux__)
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#endif

#include "arriving_paths.h"
#include "single_instance.h"
#include "window.h"
#include "window_events.h"

namespace veldrith {

namespace {

// Whether a window can be shown at all. On Linux a missing display would otherwise end in
// the toolkit's abort about platform plugins; Windows always has its desktop.
bool has_display() {
#if defined(__linux__)
    const auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && *value != '\0';
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
#else
    return true;
#endif
}

#if defined(__linux__)
// Whether an X server listens for a local display (":0", "unix:1.0"), on its abstract socket or
// on the one in /tmp/.X11-unix. A display that is set but gone (a stopped Xvfb, a stale session)
// would otherwise end in the toolkit's abort. Remote displays are left to the toolkit.
bool x_server_answers(std::string_view display) {
    const std::size_t colon = display.rfind(':');
    if (colon == std::string_view::npos) {
        return true;
    }
    const std::string_view host = display.substr(0, colon);
    if (!host.empty() && host != "unix") {
        return true;
    }
    const std::string_view number = display.substr(colon + 1, display.find('.', colon) - colon - 1);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string_view::npos) {
        return true;
    }
    const std::string path = "/tmp/.X11-unix/X" + std::string(number);
    const auto connects = [&path](bool abstract) {
        const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (probe < 0) {
            return true;  // nothing known either way
        }
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::size_t start = abstract ? 1 : 0;  // an abstract name starts with a NUL
        std::memcpy(address.sun_path + start, path.data(), path.size());
        const auto length =
            static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + start + path.size());
        // A full backlog (EAGAIN) still means a server is there.
        const bool answered =
            ::connect(probe, reinterpret_cast<const sockaddr*>(&address), length) == 0 ||
            errno == EAGAIN || errno == EINPROGRESS;
        ::close(probe);
        return answered;
    };
    return connects(true) || connects(false);
}
#endif

// The display named in DISPLAY when the window would go to X (no Wayland, no other platform
// asked for) and no server answers there; empty otherwise.
std::string unanswered_x_display() {
#if defined(__linux__)
    const auto variable = [](const char* name) {
        const char* value = std::getenv(name);
        return std::string(value != nullptr ? value : "");
    };
    const std::string platform = variable("QT_QPA_PLATFORM");
    const std::string display = variable("DISPLAY");
    if ((platform.empty() || platform == "xcb") && variable("WAYLAND_DISPLAY").empty() &&
        !display.empty() && !x_server_answers(display)) {
        return display;
    }
#endif
    return {};
}

constexpr std::string_view WITHOUT_DISPLAY =
    "To sort files without one, use veldrith-sort, beside this program:\n"
    "  veldrith-sort [--lang fr|en] FILE...\n";

constexpr std::string_view USAGE =
    "Usage: veldrith [FILE|FOLDER]...\n"
    "Opens the Veldrith window, which sorts the entities of CodeWalker map exports\n"
    "(.ymap.xml) by archetype name. Files and folders given are sorted as if dropped\n"
    "on the window. When a Veldrith window is open already, they go to that one,\n"
    "together with those given to other starts at the same moment, as one set.\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "To sort without the window, use veldrith-sort, beside this program.\n";

// What the arguments ask for before any window: the program takes paths, and these options.
struct Options {
    enum { window, help, version, unknown } asked = window;
    std::string unknown_option;
};

Options read_options(int argc, char** argv) {
    for (int at = 1; at < argc; ++at) {
        const std::string_view word = argv[at];
        if (word == "--help" || word == "-h") {
            return {Options::help, {}};
        }
        if (word == "--version") {
            return {Options::version, {}};
        }
        if (word.size() > 1 && word.front() == '-') {
            return {Options::unknown, std::string(word)};
        }
    }
    return {};
}

// Windows starts a windowed program without a console to print to: there, what it has to say
// shows in a box instead.
#if defined(_WIN32)
constexpr bool HAS_CONSOLE = false;
#else
constexpr bool HAS_CONSOLE = true;
#endif

int tell(int argc, char** argv, const std::string& text, bool is_error) {
    if constexpr (HAS_CONSOLE) {
        (is_error ? std::cerr : std::cout) << text << std::flush;
    } else {
        const QApplication application(argc, argv);
        QMessageBox box(is_error ? QMessageBox::Warning : QMessageBox::Information, "Veldrith",
                        QString::fromStdString(text), QMessageBox::Ok);
        box.exec();
    }
    return is_error ? 2 : 0;
}

}  // namespace

std::vector<std::filesystem::path> given_paths(const QStringList& arguments) {
    std::vector<std::filesystem::path> paths;
    for (qsizetype at = 1; at < arguments.size(); ++at) {
        // Whole paths, as drops carry them: a relative one means the folder it was started in.
        std::error_code error;
        const std::filesystem::path given = to_path(arguments[at]);
        const std::filesystem::path whole = std::filesystem::absolute(given, error);
        paths.push_back(error ? given : whole);
    }
    return paths;
}

void sort_program_arguments(const QStringList& arguments) {
    take_arriving_paths(given_paths(arguments), false);
}

int run_program(int argc, char** argv) {
    const Options options = read_options(argc, argv);
    switch (options.asked) {
        case Options::help:
            return tell(argc, argv, std::string(USAGE), false);
        case Options::version:
            return tell(argc, argv, "veldrith " VELDRITH_VERSION "\n", false);
        case Options::unknown:
            return tell(argc, argv,
                        "veldrith: unknown option " + options.unknown_option +
                            " (a file whose name starts with '-' is given as ./NAME)\n\n" +
                            std::string(USAGE),
                        true);
        case Options::window:
            break;
    }
    if (!has_display()) {
        std::cerr << "veldrith: no display found. The window needs a desktop session.\n"
                  << WITHOUT_DISPLAY;
        return 1;
    }
    if (const std::string display = unanswered_x_display(); !display.empty()) {
        std::cerr << "veldrith: cannot open the display " << display
                  << " (no X server answers there).\nThe window needs a desktop session.\n"
                  << WITHOUT_DISPLAY;
        return 1;
    }
    QApplication application(argc, argv);
    // On Windows, the arguments come from the wide command line, whatever the code page.
    const std::vector<std::filesystem::path> paths = given_paths(QApplication::arguments());
    Startup startup = start_single_instance(instance_name(), paths, post_arriving_paths);
    if (startup.handed_over) {
        return 0;  // the window already open sorts them
    }
    int status = 1;
    guarded([&] {
        install_font_substitutes();
        build_window();
        root->show();
        take_arriving_paths(paths, false);
        status = QApplication::exec();
    });
    startup.first.reset();
    destroy_window();
    return status;
}

}  // namespace veldrith
