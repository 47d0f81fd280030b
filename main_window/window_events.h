// What the window does beyond its buttons: a file dropped on it is sorted, a click on the
// success line opens the export's folder, and closing it while a set runs asks first.
#pragma once

#include <QMimeData>
#include <filesystem>
#include <vector>

namespace veldrith {

// Installs both behaviours on the widgets of build_window.
void install_window_events();

// The local files and folders that a drag carries, if it carries only those (no remote URL,
// nothing else); empty otherwise.
std::vector<std::filesystem::path> local_paths(const QMimeData* data);

}  // namespace veldrith
