// What the window does beyond its buttons: a file dropped on it is sorted, a click on the
// success line opens the export's folder, and closing it while a set runs asks first.
#pragma once

#include <QMimeData>
#include <filesystem>
#include <vector>

namespace veldrith {

// Installs both behaviours on the widgets of build_window.
void install_window_events();

// What a drop does with its paths once the drop has returned: one file is sorted as a chosen
// file is, anything else (several paths, a folder) as a set. The program's arguments go the
// same way.
void sort_dropped_paths(const std::vector<std::filesystem::path>& paths);

// The local files and folders that a drag carries, if it carries only those (no remote URL,
// nothing else); empty otherwise.
std::vector<std::filesystem::path> local_paths(const QMimeData* data);

}  // namespace veldrith
