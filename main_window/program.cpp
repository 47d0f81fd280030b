#include "program.h"

#include <QApplication>
#include <QMetaObject>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <system_error>
#include <vector>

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

}  // namespace

void sort_program_arguments(const QStringList& arguments) {
    std::vector<std::filesystem::path> paths;
    for (qsizetype at = 1; at < arguments.size(); ++at) {
        // Whole paths, as drops carry them: a relative one means the folder it was started in.
        std::error_code error;
        const std::filesystem::path given = to_path(arguments[at]);
        const std::filesystem::path whole = std::filesystem::absolute(given, error);
        paths.push_back(error ? given : whole);
    }
    if (!paths.empty()) {
        QMetaObject::invokeMethod(
            root, [paths] { guarded([&paths] { sort_dropped_paths(paths); }); },
            Qt::QueuedConnection);
    }
}

int run_program(int argc, char** argv) {
    if (!has_display()) {
        std::cerr << "veldrith: no display found. The window needs a desktop session.\n"
                     "To sort files without one, use veldrith-sort, beside this program:\n"
                     "  veldrith-sort [--lang fr|en] FILE...\n";
        return 1;
    }
    QApplication application(argc, argv);
    int status = 1;
    guarded([&] {
        install_font_substitutes();
        build_window();
        root->show();
        // On Windows, the arguments come from the wide command line, whatever the code page.
        sort_program_arguments(QApplication::arguments());
        status = QApplication::exec();
    });
    destroy_window();
    return status;
}

}  // namespace veldrith
