// The one run the window may have going, a set of files or a single file, on a thread of its own
// so that the window stays responsive: a progress bar and a Cancel button stand in the result
// line's place meanwhile, and no other run can be started.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace veldrith {

// What the window gathers of a run as it goes. Its thread and each command it posts to the
// window hold it: none can reach it freed, in whatever order and however late the window runs
// them.
struct BackgroundRun {
    std::string language;  // taken at its start: its result and boxes speak it
    std::atomic<bool> cancel = false;
    bool close_when_done = false;  // the user chose to stop it and close the window
    std::string failures;          // a set's: what its box says before the failed files
    // A set's failed files, each with its reason, by entry: listed in the set's order, whatever
    // order its threads settle them in.
    std::map<std::size_t, std::string> failed_files;
    std::optional<std::filesystem::path> export_folder;  // a set's: holds every export written
};

// Starts `work` on the run's thread, the progress panel in the result line's place, unless a run
// is going already. `work` ends by posting the command that calls end_run. When no thread can be
// had, the window says so and goes on.
void start_run(std::function<void(const std::shared_ptr<BackgroundRun>&)> work);

// Runs `command` on the window's thread, when its turn comes.
void post(std::function<void()> command);

// Called on the window's thread by the run's last command: whether the window still waits for
// that run (not when finish_run_now let it go). If so, the run is over: its thread joined, the
// result line back in the progress panel's place.
bool end_run(const std::shared_ptr<BackgroundRun>& done);

// The box that lists what a run has to say beyond its result line (the files that failed, what
// it completed of an earlier run), in the run's language.
void show_run_messages(const std::string& language, const std::string& messages);

// The Cancel button's command: the run writes nothing it has not begun to write.
void cancel_run();

// Whether a run is going.
bool run_going();

// Asked when the window is about to close: whether it may. While a run goes on, the user chooses
// between stopping it, after which the window closes once its files in progress are done, and
// going on with it.
bool close_allowed();

// Cancels a running run and waits for it (before the window goes away).
void finish_run_now();

}  // namespace veldrith
