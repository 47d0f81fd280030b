#include "map_set.h"

#include <algorithm>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>

#include "export_ledger.h"
#include "file_digest.h"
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

// The memory a loaded map holds: its laid-out bytes and what is known of its entities.
std::size_t held_memory(const LoadedMap& loaded) {
    const MapDocument& document = loaded.document;
    return document.bytes.memory() + document.records.capacity() * sizeof(EntityRecord) +
           document.children.capacity() * sizeof(CapturedChild) + document.keys.capacity() +
           loaded.ranks.capacity() * sizeof(std::uint32_t) +
           loaded.links.items.capacity() * sizeof(ItemLinks);
}

SortOutcome unreadable_folder(const FileFailure& failure) {
    SortOutcome outcome;
    outcome.status = SortStatus::failed;
    outcome.file_problem = failure.error().problem;
    outcome.description = failure.what();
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
            if (entry.kind == EntryKind::folder) {
                subfolders.emplace_back(dir / entry.name, exports / entry.name);
            } else if (is_map_export_name(entry.name)) {
                set.entries.push_back({dir / entry.name, exports, std::nullopt, {}, {}});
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
                      const std::filesystem::path& export_root, const std::atomic<bool>* cancel,
                      const GatherProgress& found) {
    MapSet set;
    for (const std::filesystem::path& path : paths) {
        if (walk_stopped(set, cancel, found)) {
            break;
        }
        // The file layer reads long Windows paths, which the standard library may not.
        if (path_kind(path) == PathKind::folder) {
            gather_folder(path, export_root / folder_name(path), set, cancel, found);
        } else {
            set.entries.push_back({path, export_root, std::nullopt, {}, {}});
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

namespace {

// What the set keeps of one entry between its readings.
struct EntryState {
    std::optional<SortOutcome> outcome;  // written, failed, or (second reading) staged
    std::optional<MapLinks> links;       // read: its links
    MapPlan plan;
    // Its first reading, kept for its second while the set's budget lasts.
    std::optional<LoadedMap> kept;
    bool written_early = false;  // written at its first reading, before the set was planned
    std::optional<StagedExport> staged;
    std::size_t family = 0;
    bool counted = false;  // its family no longer waits for it
};

// Maps written together or not at all: a parent map and the maps whose values follow its new
// order. Once one member has started, the others start too, whatever Cancel says.
struct Family {
    std::vector<std::size_t> members;  // entries, in the order of the set
    std::size_t waiting = 0;           // members not read yet
    bool started = false;
    // An export replaces another file of the set: it waits until every map has been read.
    bool replaces_other_input = false;
    bool skipped = false;               // cancelled before it started
    std::optional<std::size_t> failed;  // the first member that could not be staged
};

// The families of the maps read a second time: members joined by the values that follow
// another map's order.
std::vector<Family> gather_families(const std::vector<std::size_t>& again,
                                    const std::vector<std::size_t>& map_of_entry,
                                    const std::vector<std::size_t>& entry_of_map, const MapSet& set,
                                    const std::set<FileIdentity>& inputs,
                                    std::vector<EntryState>& states) {
    std::vector<std::size_t> root(states.size());
    for (std::size_t index = 0; index < root.size(); ++index) {
        root[index] = index;
    }
    const auto find = [&](std::size_t index) {
        while (root[index] != index) {
            index = root[index] = root[root[index]];
        }
        return index;
    };
    for (const std::size_t index : again) {
        const std::size_t follows = states[index].plan.follows;
        if (follows != NO_MAP && follows != map_of_entry[index]) {
            root[find(index)] = find(entry_of_map[follows]);
        }
    }
    std::vector<Family> families;
    std::map<std::size_t, std::size_t> family_of_root;
    for (const std::size_t index : again) {
        const auto [found, added] = family_of_root.emplace(find(index), families.size());
        if (added) {
            families.emplace_back();
        }
        Family& family = families[found->second];
        family.members.push_back(index);
        ++family.waiting;
        // A map written before the plan was known is set right whatever Cancel says.
        family.started = family.started || states[index].written_early;
        const SetEntry& entry = set.entries[index];
        family.replaces_other_input =
            family.replaces_other_input ||
            (entry.export_identity && entry.export_identity != entry.identity &&
             inputs.contains(*entry.export_identity));
        states[index].family = found->second;
    }
    return families;
}

// Puts a family's staged exports in place, or, when a member failed, none of them.
void put_family_in_place(const Family& family, const std::vector<SetEntry>& entries,
                         std::vector<EntryState>& states, ExportLedger& ledger) {
    std::vector<StagedExport> staged;
    std::vector<std::size_t> owners;  // the member of each staged export
    for (const std::size_t index : family.members) {
        if (states[index].staged) {
            staged.push_back(std::move(*states[index].staged));
            owners.push_back(index);
            states[index].staged.reset();
        }
    }
    std::optional<std::size_t> failed = family.failed;
    if (!failed) {
        std::size_t at = 0;
        SortOutcome refused;
        try {
            if (!commit_exports(staged, &ledger, at)) {
                refused = outcome_naming(SortStatus::duplicate_export, staged[at].target);
            }
        } catch (...) {
            refused = failed_outcome(std::current_exception(), entries[owners[at]].input);
        }
        if (refused.status != SortStatus::ok) {
            failed = owners[at];
            states[*failed].outcome = std::move(refused);
        }
    } else {
        for (StagedExport& one : staged) {
            discard_export(one);
        }
    }
    if (!failed) {
        return;
    }
    for (const std::size_t index : family.members) {
        EntryState& state = states[index];
        if (index != *failed && state.outcome && state.outcome->status == SortStatus::ok) {
            state.outcome = outcome_naming(SortStatus::family_failed, entries[*failed].input);
        }
        if (state.written_early) {
            // Its first export was sorted freely, before anything was known to point into it.
            remove_file_quietly(entries[index].export_dir / entries[index].input.filename());
        }
    }
}

// put_family_in_place, whatever it meets: should it fail itself (memory), no member is
// reported sorted and no early export stays in its free order.
void finish_family(const Family& family, const std::vector<SetEntry>& entries,
                   std::vector<EntryState>& states, ExportLedger& ledger) noexcept {
    try {
        put_family_in_place(family, entries, states, ledger);
        return;
    } catch (...) {
        for (const std::size_t index : family.members) {
            EntryState& state = states[index];
            if (state.staged) {
                discard_export(*state.staged);
                state.staged.reset();
            }
            if (state.outcome && state.outcome->status == SortStatus::ok) {
                state.outcome->status = SortStatus::failed;
                state.outcome->file_problem = FileProblem::out_of_memory;
                state.outcome->description = path_text(entries[index].input);
            }
            if (state.written_early) {
                remove_file_quietly(entries[index].export_dir / entries[index].input.filename());
            }
        }
    }
}

}  // namespace

SetSummary run_map_set(const MapSet& set, const SortOptions& options, unsigned jobs,
                       const SetReport& report, const SetProgress& progress,
                       const std::atomic<bool>* cancel) {
    const std::size_t count = set.entries.size();
    std::vector<EntryState> states(count);
    std::size_t readings = 0;
    std::size_t total = count;
    const auto read_one = [&](std::size_t) {
        ++readings;
        if (progress) {
            progress(readings, total);
        }
    };
    const auto cancelled = [&] { return cancel != nullptr && cancel->load(); };

    // An export that would replace a file of the set (sorting inside the export folder) waits
    // until the set is planned, so that no map is read after something of this run replaced it.
    std::set<FileIdentity> inputs;
    std::size_t read = 0;  // maps read (a set of one holds its families whole)
    for (const SetEntry& entry : set.entries) {
        if (entry.identity) {
            inputs.insert(*entry.identity);
        }
        read += !entry.settled || entry.settled->status == SortStatus::duplicate_export ? 1 : 0;
    }
    // What the run knows of the files it writes: the inputs, the exports written.
    ExportLedger ledger(inputs);
    std::atomic<std::size_t> kept_bytes = 0;  // of the maps kept between their readings
    // Keeps a map's first reading when the budget has room for it; one that does not fit (or
    // that memory cannot shrink) is read again.
    const auto keep_if_room = [&](LoadedMap& loaded, std::optional<LoadedMap>& kept) {
        try {
            loaded.document.bytes.shrink_to_fit();
        } catch (const std::bad_alloc&) {
            return;
        }
        const std::size_t size = held_memory(loaded);
        std::size_t before = kept_bytes.load();
        do {
            if (before + size > options.kept_maps_budget) {
                return;
            }
        } while (!kept_bytes.compare_exchange_weak(before, before + size));
        kept = std::move(loaded);
    };
    const auto options_for = [&](const SetEntry& entry) {
        SortOptions file_options = options;
        file_options.export_dir = entry.export_dir;
        file_options.ledger = &ledger;
        file_options.spare_core = options.spare_core && (read == 1 || jobs == 1);
        file_options.lay_out_child_map = true;  // only a first reading may do without
        return file_options;
    };
    const auto export_replaces_input = [&](const SetEntry& entry) {
        return entry.export_identity && inputs.contains(*entry.export_identity);
    };
    // A map whose export clashes with an earlier one's is read for its links all the same: it
    // shares names and points at entities the others must not move.
    const auto read_only = [](const SetEntry& entry) {
        return entry.settled && entry.settled->status == SortStatus::duplicate_export;
    };

    // First reading: each map on its own. A map without LOD links is written at once (unless
    // its export replaces a file of the set); so is a set of one, whose families it holds whole.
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
                if (!read_only(entry)) {
                    return;
                }
            }
            LoadedMap loaded;
            SortOptions file_options = options_for(entry);
            // A map with links is written once the set is planned. While the budget lasts, its
            // first reading is kept for then, with a digest that tells whether the file changed
            // meanwhile; past it, a child map (nearly always linked) is read for its links only.
            const bool may_keep =
                read > 1 && !read_only(entry) && kept_bytes.load() < options.kept_maps_budget;
            file_options.lay_out_child_map = read == 1 || may_keep;
            file_options.take_digest = may_keep;
            SortOutcome outcome = load_map(entry.input, file_options, loaded);
            if (outcome.status != SortStatus::ok) {
                state.outcome = state.outcome ? state.outcome : std::move(outcome);
                return;
            }
            loaded.links.read_only = read_only(entry);
            if (loaded.links.read_only) {
                state.links = std::move(loaded.links);
                return;
            }
            if (loaded.document.lay_out &&
                (read == 1 || (loaded.links.linkless && !export_replaces_input(entry)))) {
                state.outcome = write_map(loaded, plan_families({&loaded.links}).front(),
                                          entry.input, file_options);
                state.written_early = read > 1;
            }
            state.links = std::move(loaded.links);
            if (may_keep && !state.outcome && loaded.document.lay_out) {
                keep_if_room(loaded, state.kept);
            }
        },
        read_one,
        [&](std::size_t index, const std::exception_ptr& failure) {
            // What no step of the file's work foresaw is that file's failure, never the run's.
            states[index].outcome = failed_outcome(failure, set.entries[index].input);
            states[index].links.reset();
            states[index].kept.reset();
            read_one(index);
        });

    // The families of the whole set; the maps they concern are read again and written, each
    // family whole or not at all.
    std::vector<std::size_t> again;
    std::vector<Family> families;
    // Planned even when cancelled: a map written at its first reading may be pointed into, and
    // is then set right whatever Cancel says.
    if (read > 1) {
        std::vector<const MapLinks*> maps;
        std::vector<std::size_t> entry_of_map;
        std::vector<std::size_t> map_of_entry(count, NO_MAP);
        for (std::size_t index = 0; index < count; ++index) {
            if (states[index].links) {
                map_of_entry[index] = maps.size();
                maps.push_back(&*states[index].links);
                entry_of_map.push_back(index);
            }
        }
        std::vector<MapPlan> plans = plan_families(maps);
        for (std::size_t map = 0; map < maps.size(); ++map) {
            EntryState& state = states[entry_of_map[map]];
            const bool written = state.outcome && state.outcome->status == SortStatus::ok;
            if (maps[map]->read_only) {
                state.links.reset();
            } else if (!state.outcome || (written && plans[map].affected)) {
                state.plan = std::move(plans[map]);
                state.plan.new_index = {};  // the second reading places its items again
                again.push_back(entry_of_map[map]);
            } else {
                state.links.reset();
                state.written_early = false;
            }
            if (state.kept && (!state.links || state.outcome)) {
                state.kept.reset();  // not written again, or not from this reading
            }
        }
        families = gather_families(again, map_of_entry, entry_of_map, set, inputs, states);
        // Each family's members one after the other, so that a family finishes early.
        std::stable_sort(again.begin(), again.end(), [&](std::size_t a, std::size_t b) {
            return states[a].family < states[b].family;
        });
        total += again.size();
    }
    std::mutex families_mutex;
    std::vector<std::size_t> waiting_for_readings;  // families
    // A member is read and staged (or failed): the last of its family puts the family in place.
    const auto member_done = [&](std::size_t index) {
        states[index].counted = true;
        Family& family = families[states[index].family];
        if (--family.waiting == 0) {
            if (family.replaces_other_input) {
                waiting_for_readings.push_back(states[index].family);
            } else {
                finish_family(family, set.entries, states, ledger);
            }
        }
    };
    run_parallel(
        again, jobs, nullptr,
        [&](std::size_t index) {
            const SetEntry& entry = set.entries[index];
            EntryState& state = states[index];
            Family& family = families[state.family];
            {
                const std::lock_guard lock(families_mutex);
                if (!family.started && (family.skipped || cancelled())) {
                    family.skipped = true;
                    state.outcome.reset();  // not written: cancelled
                    state.links.reset();
                    state.kept.reset();
                    return;
                }
                family.started = true;
            }
            const SortOptions file_options = options_for(entry);
            StagedExport staged;
            SortOutcome outcome;
            // The plan was made from the first reading; a file edited since is not written.
            if (state.kept) {
                outcome = guard_file_step("reread", entry.input, [&] {
                    return file_digest(entry.input) == state.kept->document.digest
                               ? SortOutcome{}
                               : outcome_naming(SortStatus::changed, entry.input);
                });
                if (outcome.status == SortStatus::ok) {
                    outcome = stage_map(*state.kept, state.plan, entry.input, file_options, staged);
                }
            } else {
                LoadedMap loaded;
                outcome = load_map(entry.input, file_options, loaded);
                if (outcome.status == SortStatus::ok) {
                    outcome = loaded.links == *state.links
                                  ? stage_map(loaded, state.plan, entry.input, file_options, staged)
                                  : outcome_naming(SortStatus::changed, entry.input);
                }
            }
            state.kept.reset();
            state.links.reset();
            state.plan = {};
            const std::lock_guard lock(families_mutex);
            if (outcome.status == SortStatus::ok) {
                state.staged = std::move(staged);
            } else if (!family.failed) {
                family.failed = index;
            }
            state.outcome = std::move(outcome);
            member_done(index);
        },
        read_one,
        [&](std::size_t index, const std::exception_ptr& failure) {
            const std::lock_guard lock(families_mutex);
            EntryState& state = states[index];
            state.outcome = failed_outcome(failure, set.entries[index].input);
            state.kept.reset();
            if (state.staged) {
                discard_export(*state.staged);
                state.staged.reset();
            }
            Family& family = families[state.family];
            family.failed = family.failed ? family.failed : index;
            if (!state.counted) {
                member_done(index);
            }
            read_one(index);
        });
    // Exports that replace other files of the set go in once every map has been read.
    for (const std::size_t family : waiting_for_readings) {
        finish_family(families[family], set.entries, states, ledger);
    }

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
        } else if (outcome->status == SortStatus::same_file) {
            ++summary.skipped;
        } else {
            ++summary.failed;
        }
        report(set.entries[index], *outcome);
    }
    summary.cancelled = count - summary.sorted - summary.failed - (summary.skipped - set.skipped);
    return summary;
}

}  // namespace veldrith
