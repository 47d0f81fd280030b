#include "set_command.h"

#include <QDir>
#include <exception>
#include <memory>
#include <string>

#include "background_run.h"
#include "counted_texts.h"
#include "export_file.h"
#include "recovery_text.h"
#include "sort_command.h"
#include "texts.h"
#include "window.h"

namespace veldrith {

namespace {
void show_folder_wait();
}  // namespace

std::function<MapSet(const std::vector<std::filesystem::path>&, const std::filesystem::path&,
                     const std::atomic<bool>*, const GatherProgress&)>
    gather_set = [](const std::vector<std::filesystem::path>& paths,
                    const std::filesystem::path& export_root, const std::atomic<bool>* cancel,
                    const GatherProgress& found) {
        return gather_map_set(paths, export_root, cancel, found);
    };
std::function<SetSummary(const MapSet&, const SortOptions&, unsigned, const SetReport&,
                         const SetProgress&, const std::atomic<bool>*)>
    run_set = [](const MapSet& set, const SortOptions& options, unsigned jobs,
                 const SetReport& report, const SetProgress& progress,
                 const std::atomic<bool>* cancel) {
        // While another run holds a folder, the bar says so; Cancel stops the wait.
        const FolderWait waiting = [](const std::filesystem::path&) { show_folder_wait(); };
        return run_map_set(set, options, jobs, report, progress, cancel, waiting);
    };

namespace {

// How a set ended, carried from its thread to the window.
struct SetEnd {
    SetSummary summary;
    bool walk_cancelled = false;  // cancelled while its folders were walked: nothing was sorted
    bool no_maps = false;         // the paths hold no map export (summary.skipped: other files)
    bool unexpected = false;      // something nothing foresaw stopped it
    std::string what;             // and what it said of itself
};

// Posted from the set's thread while another run holds a folder it writes into.
void show_folder_wait() {
    post([] { bar_progress->setFormat(to_qstring(text_at(current_texts(), "folder_waiting"))); });
}

// The deepest folder that holds both.
std::filesystem::path common_folder(const std::filesystem::path& a,
                                    const std::filesystem::path& b) {
    std::filesystem::path common;
    for (auto in_a = a.begin(), in_b = b.begin();
         in_a != a.end() && in_b != b.end() && *in_a == *in_b; ++in_a, ++in_b) {
        common /= *in_a;
    }
    return common;
}

void show_looking(const std::string& language, std::size_t found) {
    bar_progress->setRange(0, 1);
    bar_progress->setValue(0);
    bar_progress->setFormat(to_qstring(counted_text(language, "files_found", found)));
}

void finish(const std::shared_ptr<BackgroundRun>& done, const SetEnd& end) {
    if (!end_run(done)) {
        return;
    }
    const std::string& language = done->language;
    const SetSummary& summary = end.summary;
    // What an earlier run left half done and this one completed comes first in the box.
    done->failures.insert(0, recovery_text(language, summary.recovered, summary.left_aside));
    for (const auto& [index, failure] : done->failed_files) {
        done->failures += failure;
    }
    lbl_result->setToolTip(QString());
    lbl_result->unsetCursor();
    shown_export_folder.clear();
    if (end.unexpected || end.walk_cancelled) {
        show_result(text_at(text_at(texts, language), "cancelled"), CANCELLED_COLOUR);
    } else if (end.no_maps) {
        show_result(counted_text(language, "no_maps", summary.skipped), CANCELLED_COLOUR);
    } else {
        show_result(
            set_result_text(language, summary.sorted, summary.failed, summary.cancelled,
                            summary.held, summary.relinked),
            summary.failed == 0 && summary.cancelled == 0 ? SUCCESS_COLOUR : CANCELLED_COLOUR);
    }
    if (done->export_folder) {
        // As after one file: the tooltip names the folder, a click opens it.
        const QString folder = to_qstring(path_text(*done->export_folder));
        lbl_result->setToolTip(QDir::toNativeSeparators(folder));
        lbl_result->setCursor(Qt::PointingHandCursor);
        shown_export_folder = folder;
    }
    if (done->close_when_done) {
        root->close();
        return;
    }
    if (end.unexpected) {
        show_unexpected(end.what);
    }
    if (!done->failures.empty()) {
        show_run_messages(language, done->failures);
    }
}

// The set's own thread: the folders walked, then the files sorted, each step told to the window.
void sort_in_background(const std::shared_ptr<BackgroundRun>& state,
                        const std::vector<std::filesystem::path>& paths) {
    SetEnd end;
    try {
        std::size_t shown = 0;
        const GatherProgress found = [&](std::size_t count) {
            if (count != shown) {
                shown = count;
                post([state, count] { show_looking(state->language, count); });
            }
        };
        const MapSet set = gather_set(paths, default_export_dir(), &state->cancel, found);
        // The folders that held no map are named in the box, before the files that fail.
        std::string empty_folders;
        for (const EmptyFolder& empty : set.empty_folders) {
            empty_folders += path_text(empty.folder) + "\n" +
                             no_maps_note(state->language, empty.binary_maps) + "\n\n";
        }
        if (!empty_folders.empty()) {
            post([state, empty_folders] { state->failures.insert(0, empty_folders); });
        }
        if (state->cancel) {
            end.walk_cancelled = true;
        } else if (set.entries.empty()) {
            end.no_maps = true;
            end.summary.skipped = set.other_files;
        } else {
            post([count = set.entries.size()] {
                bar_progress->setFormat("%v / %m");
                bar_progress->setRange(0, static_cast<int>(count));
                bar_progress->setValue(0);
            });
            const SetReport report = [&state, &set](const SetEntry& entry,
                                                    const SortOutcome& outcome) {
                if (outcome.status == SortStatus::ok) {
                    post([state, folder = outcome.output_path.parent_path()] {
                        state->export_folder = state->export_folder
                                                   ? common_folder(*state->export_folder, folder)
                                                   : folder;
                    });
                    return;
                }
                if (outcome.status == SortStatus::same_file) {
                    return;  // read once already, as an earlier mention
                }
                post([state, index = static_cast<std::size_t>(&entry - set.entries.data()),
                      failure = path_text(entry.input) + "\n" +
                                failure_message(outcome, state->language).box_text() +
                                "\n\n"] { state->failed_files[index] = failure; });
            };
            const SetProgress progress = [](std::size_t done, std::size_t total) {
                post([done, total] {
                    bar_progress->setRange(0, static_cast<int>(total));
                    bar_progress->setValue(static_cast<int>(done));
                });
            };
            end.summary =
                run_set(set, SortOptions{}, default_jobs(), report, progress, &state->cancel);
        }
    } catch (const std::exception& error) {
        end.unexpected = true;
        end.what = error.what();
    } catch (...) {
        end.unexpected = true;
    }
    post([state, end] { finish(state, end); });
}

}  // namespace

void sort_chosen_set(const std::vector<std::filesystem::path>& paths) {
    if (run_going()) {
        return;
    }
    start_run(
        [paths](const std::shared_ptr<BackgroundRun>& state) { sort_in_background(state, paths); });
    if (run_going()) {
        show_looking(CURRENT_LANG, 0);
    }
}

}  // namespace veldrith
