#include "program.h"

#include <QApplication>
#include <cstdlib>
#include <iostream>

#include "window.h"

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
        status = QApplication::exec();
    });
    destroy_window();
    return status;
}

}  // namespace veldrith
