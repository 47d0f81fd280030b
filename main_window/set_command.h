// Several files or folders sorted as one set, on every core, as the window's background run
// (see background_run.h): the bar counts the files found, then those sorted; then the result line
// sums it up and one box lists the files that failed.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <vector>

#include "map_set.h"

namespace veldrith {

void sort_chosen_set(const std::vector<std::filesystem::path>& paths);

// How a set is walked and sorted: the core's own functions; tests put others in their place,
// to hold a set at a chosen moment or to make it fail.
extern std::function<MapSet(const std::vector<std::filesystem::path>&, const std::filesystem::path&,
                            const std::atomic<bool>*, const GatherProgress&)>
    gather_set;
extern std::function<SetSummary(const MapSet&, const SortOptions&, unsigned, const SetReport&,
                                const SetProgress&, const std::atomic<bool>*)>
    run_set;

}  // namespace veldrith
