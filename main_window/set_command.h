// Several files or folders sorted as one set, on every core, the window staying responsive:
// a progress bar and a Cancel button stand in the result line's place while the folders are
// walked and the files sorted; then the result line sums it up and one box lists the files that
// failed.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <vector>

#include "map_set.h"

namespace veldrith {

void sort_chosen_set(const std::vector<std::filesystem::path>& paths);

// The Cancel button's command: no folder is walked and no file started any more; the files in
// progress finish.
void cancel_set();

// Whether a set is running.
bool set_running();

// Asked when the window is about to close: whether it may. While a set runs, the user chooses
// between stopping it, after which the window closes once the files in progress are done, and
// going on with it.
bool close_allowed();

// Cancels a running set and waits for its files in progress (before the window goes away).
void finish_set_now();

// How a set is walked and sorted: the core's own functions; tests put others in their place,
// to hold a set at a chosen moment or to make it fail.
extern std::function<MapSet(const std::vector<std::filesystem::path>&, const std::filesystem::path&,
                            const std::atomic<bool>*, const GatherProgress&)>
    gather_set;
extern std::function<SetSummary(const MapSet&, const SortOptions&, unsigned, const SetReport&,
                                const SetProgress&, const std::atomic<bool>*)>
    run_set;

}  // namespace veldrith
