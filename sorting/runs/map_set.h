// A map set: files and whole folders sorted as one action, on every core, each file exactly as
// a single file is sorted, with exports laid out as the inputs are.
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "commit_journal.h"
#include "sort_run.h"

namespace veldrith {

// One file of a set and where its export goes.
struct SetEntry {
    std::filesystem::path input;
    std::filesystem::path export_dir;  // the export is export_dir / input's file name
    // Known before anything is sorted: the same export as an earlier entry, or a folder of the
    // set that could not be read (then `input` is that folder).
    std::optional<SortOutcome> settled;
    std::optional<FileIdentity> identity;         // of the input, when it could be read
    std::optional<FileIdentity> export_identity;  // of the file its export would replace
};

// A folder given for a set that held no map export.
struct EmptyFolder {
    std::filesystem::path folder;
    std::size_t binary_maps = 0;  // .ymap files in it, not exported as XML
};

struct MapSet {
    std::filesystem::path export_root;  // where its exports go, and its journals
    std::vector<SetEntry> entries;      // in the order of the inputs, each folder's files by name
    // Entries of walked folders skipped: files whose names do not end in .ymap.xml, pipes and
    // devices, and folders that Windows marks hidden and system (EntryKind::system_folder).
    std::size_t other_files = 0;
    std::vector<EmptyFolder> empty_folders;  // in the order given
};

// Whether a file found in a folder belongs to the set: its name ends in ".ymap.xml", in any case.
bool is_map_export_name(const std::filesystem::path& name);

// Called as folders are walked, before each one is read: how many files the set holds so far.
using GatherProgress = std::function<void(std::size_t found)>;

// Gathers the set that `paths` name, each name (and `export_root`) resolved once as the system
// resolves it (resolved_path). A file is taken as it is and exported into `export_root`;
// a folder F stands for every map export under it, exported into export_root/F/... as they lie
// under F. Links to folders are not followed. An entry whose export would bear a name that
// Windows keeps for itself (reserved_by_windows), or go into a folder so named that the run would
// make, is settled as failed (FileProblem::reserved_name). Once `cancel` is set, no other folder
// is read and the set holds what was found so far.
MapSet gather_map_set(const std::vector<std::filesystem::path>& paths,
                      const std::filesystem::path& export_root,
                      const std::atomic<bool>* cancel = nullptr, const GatherProgress& found = {});

struct SetSummary {
    // Not empty: another run held this folder, and the set was not run (nothing started).
    std::filesystem::path busy_folder;
    JournalRecovery recovered;  // commits that dead runs left half done, completed first
    // Second names of replaced files that no journal names, found in the folders the run wrote
    // into (a run of an earlier version died while moving a family in): each the map as it was
    // before that run. Told, never removed.
    std::vector<std::filesystem::path> left_aside;
    std::size_t sorted = 0;
    std::size_t failed = 0;
    std::size_t skipped = 0;
    std::size_t held = 0;       // entities held in place, in all the sorted files
    std::size_t relinked = 0;   // parentIndex values rewritten, in all the sorted files
    std::size_t cancelled = 0;  // entries not written
};

// Called for each entry once its export is written or has failed, in the order of the entries,
// on the thread that runs the set.
using SetReport = std::function<void(const SetEntry& entry, const SortOutcome& outcome)>;
// Called on the same thread as files are read: `done` of `total` readings (maps of LOD families
// that span files are read twice, and `total` grows by those once they are known).
using SetProgress = std::function<void(std::size_t done, std::size_t total)>;

// Sorts the set on `jobs` threads (at least one), its LOD families planned across its maps:
// every map is read once, and written then unless it has LOD links; the maps with links are
// written once the whole set has been read, in groups written together or not at all, each from
// its first reading when that was retained (up to `options.retained_maps_budget` bytes in all) or
// else read again. Memory is bounded by the threads and that budget, not by the set (beyond the
// small link records of its maps with links). Once `cancel` is set, no file is started; the files
// in progress finish, and groups waiting for their second reading are not written (a group once
// started is finished).
// The run holds the set's export folders throughout (see set_folders.h): while another run
// holds one, with `waiting` it waits (told once), else it starts nothing and says which.
SetSummary run_map_set(const MapSet& set, const SortOptions& options, unsigned jobs,
                       const SetReport& report, const SetProgress& progress = {},
                       const std::atomic<bool>* cancel = nullptr, const FolderWait& waiting = {});

// As many threads as the machine has cores.
unsigned default_jobs();

}  // namespace veldrith
