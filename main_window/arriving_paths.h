// Paths that reach the window from outside it: the program's own arguments and those that later
// starts of the program hand over. Windows starts one program per file for "Open with" on
// several files, and each drop on the icon starts one: what arrives close together is gathered
// and sorted as one set, as if dropped together on the window, so that a LOD family split over
// them is still seen whole.
#pragma once

#include <chrono>
#include <filesystem>
#include <vector>

namespace veldrith {

// How long the window waits after an arrival for the next one before it starts the set.
inline constexpr std::chrono::milliseconds ARRIVAL_PAUSE{500};

// Adds `paths` to those waiting. The set starts ARRIVAL_PAUSE after the last arrival, or, when a
// run is going or a box is open then, once the window is free again: what came meanwhile is the
// next set, started by itself (a drop on the window would have been refused; files handed over
// are not lost). `bring_forward` brings the window to the front, as the user just asked for it.
void take_arriving_paths(const std::vector<std::filesystem::path>& paths, bool bring_forward);

// take_arriving_paths from any thread (the listening one), bringing the window forward, once
// the window has taken them on its own thread: whether it did. A window that is closing, or
// that does not answer within ARRIVAL_ANSWER, takes nothing.
bool post_arriving_paths(std::vector<std::filesystem::path> paths);
inline constexpr std::chrono::milliseconds ARRIVAL_ANSWER{2000};

// The paths waiting (tests), in their order of arrival, each once.
const std::vector<std::filesystem::path>& waiting_paths();

// Drops what waits, when the window goes.
void forget_arriving_paths();

}  // namespace veldrith
