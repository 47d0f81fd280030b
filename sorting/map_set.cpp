#include "map_set.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>

#include "export_ledger.h"
#include "parallel_work.h"
#include "platform_files.h"
#include "texts.h"

namespace veldrith {

namespace {

std::string ascii_lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

SortOutcome unreadable_folder(const std::filesystem::path& folder, const std::error_code& error) {
    SortOutcome outcome;
    outcome.status = SortStatus::failed;
    // The system's own codes are read in UTF-8 by the file layer; the C runtime's (errno, which
    // the Windows library uses for folders) are compared by their meaning.
    const bool own = error.category() == std::system_category();
    outcome.file_problem = own ? classify_file_error(error.value())
                           : error == std::errc::permission_denied ? FileProblem::access_denied
                           : error == std::errc::no_such_file_or_directory ? FileProblem::not_found
                                                                           : FileProblem::other;
    outcome.description =
        path_text(folder) + ": " + (own ? system_error_text(error.value()) : error.message());
    return outcome;
}

// The folder's last name, also when it is written with a trailing separator or as ".".
std::filesystem::path folder_name(const std::filesystem::path& folder) {
    std::filesystem::path full = std::filesystem::absolute(folder).lexically_normal();
    if (full.filename().empty()) {
        full = full.parent_path();
    }
    return full.filename();
}

// Adds the map exports under `folder`, walked with a stack of folders, each one's entries by
// name; links to folders are passed over, so that no walk loops.
void gather_folder(const std::filesystem::path& folder, const std::filesystem::path& export_dir,
                   MapSet& set) {
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> pending{
        {folder, export_dir}};
    while (!pending.empty()) {
        const auto [dir, exports] = pending.back();
        pending.pop_back();
        std::error_code error;
        std::vector<std::filesystem::directory_entry> entries;
        for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end;
             it.increment(error)) {
            entries.push_back(*it);
        }
        if (error) {
            set.entries.push_back({dir, exports, unreadable_folder(dir, error)});
            continue;
        }
        std::sort(entries.begin(), entries.end(),
                  [](const auto& a, const auto& b) { return a.path() < b.path(); });
        std::vector<std::pair<std::filesystem::path, std::filesystem::path>> subfolders;
        for (const auto& entry : entries) {
            std::error_code ignored;
            if (entry.is_symlink(ignored) && entry.is_directory(ignored)) {
                continue;
            }
            if (entry.is_directory(ignored)) {
                subfolders.emplace_back(entry.path(), exports / entry.path().filename());
            } else if (is_map_export_name(entry.path().filename())) {
                set.entries.push_back({entry.path(), exports, std::nullopt});
            } else {
                ++set.skipped;
            }
        }
        // Files first, then each subfolder in name order (the stack takes the last first).
        pending.insert(pending.end(), subfolders.rbegin(), subfolders.rend());
    }
}

}  // namespace

bool is_map_export_name(const std::filesystem::path& name) {
    return ascii_lower(path_text(name)).ends_with(".ymap.xml");
}

MapSet gather_map_set(const std::vector<std::filesystem::path>& paths,
                      const std::filesystem::path& export_root) {
    MapSet set;
    for (const std::filesystem::path& path : paths) {
        std::error_code error;
        if (std::filesystem::is_directory(path, error)) {
            gather_folder(path, export_root / folder_name(path), set);
        } else {
            set.entries.push_back({path, export_root, std::nullopt});
        }
    }
    // Nothing of a run may be overwritten by another file of the same run: names are compared as
    // the file system compares them (the write itself catches what names cannot tell).
    std::set<std::filesystem::path, decltype(&file_path_less)> exports(&file_path_less);
    for (SetEntry& entry : set.entries) {
        if (entry.settled) {
            continue;
        }
        const std::filesystem::path export_path = entry.export_dir / entry.input.filename();
        if (!exports.insert(export_path).second) {
            SortOutcome outcome;
            outcome.status = SortStatus::duplicate_export;
            outcome.description = path_text(export_path);
            entry.settled = outcome;
        }
    }
    return set;
}

unsigned default_jobs() {
    return std::max(1u, std::thread::hardware_concurrency());
}

namespace {

// What the set keeps of one entry between its readings.
struct EntryState {
    std::optional<SortOutcome> outcome;  // written, or failed
    std::optional<MapLinks> links;       // read: its links
    MapPlan plan;
};

// The identities of the set's files, so that an export replacing one is made durable.
std::set<FileIdentity> set_input_identities(const MapSet& set) {
    std::vector<std::filesystem::path> inputs;
    for (const SetEntry& entry : set.entries) {
        if (!entry.settled) {
            inputs.push_back(entry.input);
        }
    }
    return file_identities(inputs);
}

SortOutcome changed_file(const std::filesystem::path& input) {
    SortOutcome outcome;
    outcome.status = SortStatus::changed;
    outcome.description = path_text(input);
    return outcome;
}

}  // namespace

SetSummary run_map_set(const MapSet& set, const SortOptions& options, unsigned jobs,
                       const SetReport& report, const SetProgress& progress,
                       const std::atomic<bool>* cancel) {
    const std::size_t count = set.entries.size();
    std::vector<EntryState> states(count);
    ExportLedger ledger(set_input_identities(set));
    const auto options_for = [&](const SetEntry& entry) {
        SortOptions file_options = options;
        file_options.export_dir = entry.export_dir;
        file_options.ledger = &ledger;
        return file_options;
    };
    std::size_t readings = 0;
    std::size_t total = count;
    const auto read_one = [&](std::size_t) {
        ++readings;
        if (progress) {
            progress(readings, total);
        }
    };

    // First reading: each map on its own. A map without LOD links is written at once (unless
    // another map turns out to link into it); so is a set of one, whose families it holds whole.
    std::vector<std::size_t> all(count);
    for (std::size_t index = 0; index < count; ++index) {
        all[index] = index;
    }
    run_parallel(
        all, jobs, cancel,
        [&](std::size_t index) {
            const SetEntry& entry = set.entries[index];
            EntryState& state = states[index];
            if (entry.settled) {
                state.outcome = *entry.settled;
                return;
            }
            LoadedMap loaded;
            const SortOptions file_options = options_for(entry);
            SortOutcome outcome = load_map(entry.input, file_options, loaded);
            if (outcome.status != SortStatus::ok) {
                state.outcome = std::move(outcome);
                return;
            }
            if (loaded.links.linkless || count == 1) {
                state.outcome = write_map(loaded, plan_families({&loaded.links}).front(),
                                          entry.input, file_options);
            }
            state.links = std::move(loaded.links);
        },
        read_one);

    // The families of the whole set; the maps they concern are read again and written.
    std::vector<std::size_t> again;
    if (count > 1 && (cancel == nullptr || !cancel->load())) {
        std::vector<const MapLinks*> maps;
        std::vector<std::size_t> owners;
        for (std::size_t index = 0; index < count; ++index) {
            if (states[index].links) {
                maps.push_back(&*states[index].links);
                owners.push_back(index);
            }
        }
        std::vector<MapPlan> plans = plan_families(maps);
        for (std::size_t map = 0; map < maps.size(); ++map) {
            EntryState& state = states[owners[map]];
            if (!state.outcome || plans[map].affected) {
                state.plan = std::move(plans[map]);
                state.plan.new_index = {};  // the second reading places its items again
                again.push_back(owners[map]);
            } else {
                state.links.reset();
            }
        }
        total += again.size();
    }
    run_parallel(
        again, jobs, cancel,
        [&](std::size_t index) {
            const SetEntry& entry = set.entries[index];
            EntryState& state = states[index];
            LoadedMap loaded;
            const SortOptions file_options = options_for(entry);
            SortOutcome outcome = load_map(entry.input, file_options, loaded);
            if (outcome.status == SortStatus::ok) {
                // The plan was made from the first reading; a file edited since is not written.
                outcome = loaded.links == *state.links
                              ? write_map(loaded, state.plan, entry.input, file_options)
                              : changed_file(entry.input);
            }
            state.outcome = std::move(outcome);
            state.links.reset();
            state.plan = {};
        },
        read_one);

    SetSummary summary;
    summary.skipped = set.skipped;
    for (std::size_t index = 0; index < count; ++index) {
        const std::optional<SortOutcome>& outcome = states[index].outcome;
        if (!outcome) {
            continue;  // cancelled before it was read, or before its second reading
        }
        if (outcome->status == SortStatus::ok) {
            ++summary.sorted;
            summary.kept += outcome->kept;
            summary.relinked += outcome->relinked;
        } else {
            ++summary.failed;
        }
        report(set.entries[index], *outcome);
    }
    summary.cancelled = count - summary.sorted - summary.failed;
    return summary;
}

}  // namespace veldrith
