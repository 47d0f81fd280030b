#include "program.h"

#include <QApplication>

#include "window.h"

namespace veldrith {

int run_program(int argc, char** argv) {
    QApplication application(argc, argv);
    install_font_substitutes();
    build_window();
    root->show();
    const int status = QApplication::exec();
    destroy_window();
    return status;
}

}  // namespace veldrith
