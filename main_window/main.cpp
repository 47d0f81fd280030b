#include "platform_files.h"
#include "program.h"

int main(int argc, char** argv) {
    veldrith::share_one_heap();
    veldrith::raise_open_file_limit();
    return veldrith::run_program(argc, argv);
}
