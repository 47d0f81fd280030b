// The program's entry: startup, then the event loop until the window is closed.
#pragma once

#include <QStringList>

namespace veldrith {

// The paths the program is started with (a drop on its icon or a shortcut, "Send to", "Open
// with"), given as the application's arguments, the program's own name first: once the event
// loop runs, they are sorted exactly as if they had been dropped on the window. Nothing happens
// without paths.
void sort_program_arguments(const QStringList& arguments);

int run_program(int argc, char** argv);

}  // namespace veldrith
