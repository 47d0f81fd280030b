// Several files or folders sorted as one set, on every core, the window staying responsive:
// a progress bar and a Cancel button stand in the result line's place while it runs; then the
// result line sums it up and one box lists the files that failed.
#pragma once

#include <filesystem>
#include <vector>

namespace veldrith {

void sort_chosen_set(const std::vector<std::filesystem::path>& paths);

// The Cancel button's command: no file is started any more; those in progress finish.
void cancel_set();

// Whether a set is running.
bool set_running();

// Cancels a running set and waits for its files in progress (before the window goes away).
void finish_set_now();

}  // namespace veldrith
