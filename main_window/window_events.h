// What the window does beyond its two buttons: a file dropped on it is sorted, and a click on
// the success line opens the export's folder.
#pragma once

#include <QMimeData>
#include <filesystem>
#include <optional>

namespace veldrith {

// Installs both behaviours on the widgets of build_window.
void install_window_events();

// The one local file that a drag carries, if it carries exactly that (no folder, no second
// file, nothing else).
std::optional<std::filesystem::path> single_local_file(const QMimeData* data);

}  // namespace veldrith
