#include "map_set.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ascii_case.h"
#include "path_text.h"
#include "platform_files.h"
#include "windows_names.h"

namespace veldrith {

namespace {

SortOutcome unreadable_folder(const FileFailure& failure) {
    SortOutcome outcome;
    outcome.status = SortStatus::failed;
    outcome.file_problem = failure.error().problem;
    outcome.failure = failure.what();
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

// Where an entry's export would bear a name that Windows keeps for itself: the export, or a
// folder the run makes for it (one a walk mirrors, or the given folder's own); nothing when none
// does. A folder the user named as the export root is theirs, whatever its name.
std::optional<std::filesystem::path> reserved_export_name(const std::filesystem::path& export_root,
                                                          const SetEntry& entry) {
    std::filesystem::path made = export_root;
    for (const std::filesystem::path& name : entry.export_dir.lexically_relative(export_root)) {
        made /= name;
        if (reserved_by_windows(name)) {
            return made;
        }
    }
    if (reserved_by_windows(entry.input.filename())) {
        return entry.export_dir / entry.input.filename();
    }
    return std::nullopt;
}

// Whether a walk stops here, once it has said how far it got.
bool walk_stopped(const MapSet& set, const std::atomic<bool>* cancel, const GatherProgress& found) {
    if (found) {
        found(set.entries.size());
    }
    return cancel != nullptr && cancel->load();
}

// Adds the map exports under `folder`, walked with a stack of folders, each one's entries by
// name; links to folders are passed over, so that no walk loops.
void gather_folder(const std::filesystem::path& folder, const std::filesystem::path& export_dir,
                   MapSet& set, const std::atomic<bool>* cancel, const GatherProgress& found) {
    const std::size_t entries_before = set.entries.size();
    std::size_t binary_maps = 0;
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> pending{
        {folder, export_dir}};
    while (!pending.empty() && !walk_stopped(set, cancel, found)) {
        const auto [dir, exports] = pending.back();
        pending.pop_back();
        std::vector<FolderEntry> entries;
        try {
            entries = list_folder(dir);
        } catch (const FileFailure& failure) {
            set.entries.push_back({dir, exports, unreadable_folder(failure), {}, {}});
            continue;
        }
        std::sort(entries.begin(), entries.end(),
                  [](const auto& a, const auto& b) { return a.name < b.name; });
        std::vector<std::pair<std::filesystem::path, std::filesystem::path>> subfolders;
        for (const FolderEntry& entry : entries) {
            if (entry.kind == EntryKind::folder_link) {
                continue;
            }
            if (entry.kind == EntryKind::other || entry.kind == EntryKind::system_folder) {
                // A pipe or a device, whatever its name, is never waited on; the system's own
                // folders are neither sorted nor read (the folder given itself is walked, though:
                // a drive's root is both hidden and system).
                ++set.other_files;
                continue;
            }
            if (entry.kind == EntryKind::folder) {
                subfolders.emplace_back(dir / entry.name, exports / entry.name);
            } else if (is_map_export_name(entry.name)) {
                set.entries.push_back({dir / entry.name, exports, std::nullopt, {}, {}});
            } else if (!is_own_file_name(entry.name)) {
                ++set.other_files;
                if (ascii_lower(path_text(entry.name)).ends_with(".ymap")) {
                    ++binary_maps;
                }
            }
        }
        // Files first, then each subfolder in name order (the stack takes the last first).
        pending.insert(pending.end(), subfolders.rbegin(), subfolders.rend());
    }
    if (set.entries.size() == entries_before && !(cancel != nullptr && cancel->load())) {
        set.empty_folders.push_back({folder, binary_maps});
    }
}

}  // namespace

bool is_map_export_name(const std::filesystem::path& name) {
    return ascii_lower(path_text(name)).ends_with(".ymap.xml");
}

MapSet gather_map_set(const std::vector<std::filesystem::path>& paths,
                      const std::filesystem::path& export_root, const std::atomic<bool>* cancel,
                      const GatherProgress& found) {
    MapSet set;
    // Each name given is resolved once, as the system resolves it, for its reading and its
    // export's name alike.
    set.export_root = resolved_path(export_root);
    for (const std::filesystem::path& given : paths) {
        if (walk_stopped(set, cancel, found)) {
            break;
        }
        const std::filesystem::path path = resolved_path(given);
        // The file layer reads long Windows paths, which the standard library may not.
        if (path_kind(path) == PathKind::folder) {
            gather_folder(path, set.export_root / folder_name(path), set, cancel, found);
        } else {
            set.entries.push_back({path, set.export_root, std::nullopt, {}, {}});
        }
    }
    // A file reached twice (a folder and a file in it, overlapping folders, links) is one map,
    // known by what the file system says it is rather than by its path.
    std::map<FileIdentity, SetEntry*> inputs;
    for (SetEntry& entry : set.entries) {
        if (entry.settled) {
            continue;
        }
        entry.identity = file_identity(entry.input);
        entry.export_identity = file_identity(entry.export_dir / entry.input.filename());
        if (!entry.identity) {
            continue;  // reading it will say why
        }
        const auto [earlier, added] = inputs.emplace(*entry.identity, &entry);
        if (!added) {
            // The first mention must not decide where it goes: a mention that sorts it in place
            // wins, so that a LOD family in one folder is not split across two export trees.
            SetEntry& first = *earlier->second;
            if (entry.export_identity == entry.identity &&
                first.export_identity != first.identity) {
                first.export_dir = entry.export_dir;
                first.export_identity = entry.export_identity;
            }
            entry.settled = outcome_naming(SortStatus::same_file, first.input);
        }
    }
    // Nothing of a run may be overwritten by another file of the same run: names are compared as
    // the file system compares them (the write itself catches what names cannot tell).
    std::set<std::filesystem::path, decltype(&file_path_less)> exports(&file_path_less);
    for (SetEntry& entry : set.entries) {
        if (entry.settled) {
            continue;
        }
        // Exports go back to Windows, whatever system wrote them: a name that Explorer could
        // neither open nor delete is refused, here as there.
        if (const auto reserved = reserved_export_name(set.export_root, entry)) {
            entry.settled = failed_outcome(reserved_name_failure(*reserved), entry.input);
            continue;
        }
        const std::filesystem::path export_path = entry.export_dir / entry.input.filename();
        if (!exports.insert(export_path).second) {
            entry.settled = outcome_naming(SortStatus::duplicate_export, export_path);
        }
    }
    return set;
}

unsigned default_jobs() {
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace veldrith
