#include "program.h"

int main(int argc, char** argv) {
    return veldrith::run_program(argc, argv);
}
