// The browse button's command: choose a file, sort it, show the outcome in the result line.
#pragma once

#include <QString>
#include <QUrl>
#include <filesystem>
#include <functional>

namespace veldrith {

void select_file();

// Sorts one chosen (or dropped) file and shows the outcome, as select_file does after its
// dialog.
void sort_chosen_file(const std::filesystem::path& file);

// Opens a folder in the system's file manager; tests put a recorder in its place.
extern std::function<void(const QUrl&)> open_folder;

// The folder of the export that the success line shows; empty while it shows anything else.
extern QString shown_export_folder;

// Called when the result line is clicked: opens the folder of the export it names.
void open_shown_export_folder();

}  // namespace veldrith
