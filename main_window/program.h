// The program's entry: startup, then the event loop until the window is closed.
#pragma once

#include <QStringList>
#include <filesystem>
#include <vector>

namespace veldrith {

// The paths the program is started with (a drop on its icon or a shortcut, "Send to", "Open
// with"), given as the application's arguments, the program's own name first, made whole
// against the current folder.
std::vector<std::filesystem::path> given_paths(const QStringList& arguments);

// Once the event loop runs, the paths of `arguments` are sorted exactly as if they had been
// dropped on the window, together with those that later starts hand over meanwhile
// (arriving_paths.h). Nothing happens without paths.
void sort_program_arguments(const QStringList& arguments);

// A later start of the program hands its paths to the window open already (single_instance.h)
// and ends with 0.
int run_program(int argc, char** argv);

}  // namespace veldrith
