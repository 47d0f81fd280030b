#include "platform_files.h"
#include "program.h"

int main(int argc, char** argv) {
    veldrith::share_one_heap();
    return veldrith::run_program(argc, argv);
}
