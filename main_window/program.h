// The program's entry: startup, then the event loop until the window is closed.
#pragma once

namespace veldrith {

int run_program(int argc, char** argv);

}  // namespace veldrith
